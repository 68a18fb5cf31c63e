// A step of a run as pieces that say what they make and what they wait for, and on which core
// each goes: the calling core, the helper thread (BesideWork), or the spare cores (SpareList).
// The step is checked before any piece starts, against the rules that keep it from waiting for
// ever: every piece waits only for what some other piece of the step makes, and a piece the
// calling core may have to run itself never waits for what may only be made after it on that
// core. A run of N stations is N pieces of the same kind, each making its own product.
#pragma once

#include <cstdint>
#include <span>

#include "core/callable_ref.h"
#include "core/spare_cores.h"

namespace pelqor {

// Where a piece runs. The calling core runs its pieces in the order given; the spare cores' pieces
// are taken by whichever core comes first, the calling core taking those left, in order, once its
// own are done; the helper's piece (one at most) runs on the helper, or last on the calling core
// when the helper is not had. A piece on the spare cores beside the helper runs only when the
// helper has taken its piece, which then runs beside it: it may wait for what the helper makes,
// and only the helper may wait for what it makes (the helper's piece, told that the helper was
// not had, does that work itself).
enum class PieceCore { Caller, Helper, Spare, SpareBesideHelper };

// What the pieces of a step make and wait for: a set of products, one bit each.
using Products = uint32_t;

struct Piece {
  const char* name;  // said when the step breaks a rule
  PieceCore core;
  Products waitsFor;  // made by other pieces of the step
  Products makes;
  WorkRef work;
};

// Where a step breaks the rules, naming the piece: a product made by two pieces; a piece waiting
// for what no piece makes; a piece on the calling core (or on the spare cores, which the calling
// core may have to run) waiting for what the helper or a later piece makes (the calling core runs
// those after it); a second helper piece. Empty when it keeps them.
const char* StepFault(std::span<const Piece> pieces);

// Runs a step: checks it (std::logic_error with the fault: nothing has started), offers the
// helper's piece and then the spare cores' pieces (when `share`: else the calling core runs every
// piece, in the order above, and none beside the helper), runs the calling core's, and returns
// once all have run. `helperHad`, when given, is told whether the helper took its piece before
// any other piece starts, so that the helper's piece may read it once it has waited for
// anything the calling core makes. Should a piece fail,
// `abandon` is called on the calling core before the other cores are joined, so that whoever
// waits for what was not made stops; the failure the step throws is a piece's own before one that
// only found what it waited for abandoned.
void RunStep(std::span<const Piece> pieces, bool share, CallableRef<> abandon, bool* helperHad = nullptr);

}  // namespace pelqor
