/*
 * Throws three arithmetic faults as PelqorError, so a handler for that type catches them too.
 */
#include "core/errors.h"

namespace pelqor {

void RaiseInvalidOperation() { throw PelqorError("Invalid floating point operation"); }
void RaiseDivisionByZero() { throw PelqorError("Floating point division by zero"); }
void RaiseOverflow() { throw PelqorError("Floating point overflow"); }

}  // namespace pelqor
