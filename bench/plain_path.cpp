// Linked into pelqor-render-plain: the renderer on the plain reference path from its first
// instruction, so that the benchmarks can time the plain path as a whole process too.
#include "synth/implementation.h"

namespace {
const bool plainPath = (pelqor::SetImplementation(pelqor::Implementation::Reference), true);
}  // namespace
