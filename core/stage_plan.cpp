#include "core/stage_plan.h"

#include <array>
#include <bit>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/progress.h"

namespace pelqor {

namespace {
constexpr size_t kMostPieces = 32;  // as many as a step has products

template <size_t... I>
std::array<WorkRef, sizeof...(I)> Filled(WorkRef work, std::index_sequence<I...>) {
  return {((void)I, work)...};
}
}  // namespace

const char* StepFault(std::span<const Piece> pieces) {
  if (pieces.size() > kMostPieces) return "a step of more pieces than it can hold";
  std::array<int, 32> maker;
  maker.fill(-1);
  bool helper = false;
  for (size_t i = 0; i < pieces.size(); ++i) {
    for (Products made = pieces[i].makes; made != 0; made &= made - 1) {
      int& by = maker[static_cast<size_t>(std::countr_zero(made))];
      if (by >= 0) return pieces[i].name;  // made twice
      by = static_cast<int>(i);
    }
    if (pieces[i].core == PieceCore::Helper) {
      if (helper) return pieces[i].name;  // the helper holds one piece at a time
      helper = true;
    }
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    for (Products waited = piece.waitsFor; waited != 0; waited &= waited - 1) {
      const int by = maker[static_cast<size_t>(std::countr_zero(waited))];
      if (by < 0 || static_cast<size_t>(by) == i) return piece.name;  // made by nobody else
      const Piece& made = pieces[static_cast<size_t>(by)];
      // The helper may wait for anything: had, it runs beside the others; not had, after them.
      if (piece.core == PieceCore::Helper) continue;
      // What runs only beside the helper may not be waited for by anything else.
      if (made.core == PieceCore::SpareBesideHelper && piece.core != PieceCore::SpareBesideHelper) return piece.name;
      const bool onSpares = piece.core == PieceCore::Spare || piece.core == PieceCore::SpareBesideHelper;
      const bool madeOnSpares = made.core == PieceCore::Spare || made.core == PieceCore::SpareBesideHelper;
      // Beside the helper, a piece may wait for what the helper makes, which then runs beside it.
      if (made.core == PieceCore::Helper) {
        if (piece.core == PieceCore::SpareBesideHelper) continue;
        return piece.name;
      }
      // Any other piece may be run by the calling core, which runs its own pieces in order, then
      // the spare cores' in order, then the helper's: it may wait only for what comes before it there.
      if (piece.core == PieceCore::Caller && madeOnSpares) return piece.name;
      if ((made.core == piece.core || (onSpares && madeOnSpares)) && static_cast<size_t>(by) > i) return piece.name;
    }
  }
  return nullptr;
}

void RunStep(std::span<const Piece> pieces, bool share, CallableRef<> abandon, bool* helperHad) {
  if (const char* fault = StepFault(pieces))
    throw std::logic_error(std::string("A run's step breaks its rules at ") + fault);
  std::array<WorkRef, kMostPieces> spare =
      Filled(pieces.empty() ? abandon : pieces[0].work, std::make_index_sequence<kMostPieces>());
  const Piece* helperPiece = nullptr;
  for (const Piece& piece : pieces) {
    if (piece.core == PieceCore::Helper) helperPiece = &piece;
  }
  std::optional<WorkRef> helperWork;
  std::optional<BesideWork> helper;
  if (helperPiece != nullptr) helper.emplace(helperWork.emplace(helperPiece->work), share);
  const bool had = helper && helper->Offered();
  if (helperHad != nullptr) *helperHad = had;
  size_t spares = 0;
  for (const Piece& piece : pieces) {
    if (piece.core == PieceCore::Spare || (had && piece.core == PieceCore::SpareBesideHelper)) {
      spare[spares++] = piece.work;
    }
  }
  SpareList onSpares(std::span<const WorkRef>(spare.data(), spares), share);
  // Should the calling core's part fail, everything not yet made is abandoned before the other
  // cores are joined: a piece never taken makes nothing, and whoever waits for it stops.
  const OnUnwind failing{[&abandon] { abandon(); }};
  for (const Piece& piece : pieces) {
    if (piece.core == PieceCore::Caller) piece.work();
  }
  // A piece that found what it waited for abandoned only follows the failure that abandoned it,
  // which may be the helper's own: that one is said.
  try {
    onSpares.Finish();
  } catch (const AbandonedProgress&) {
    if (helper) helper->Join();
    throw;
  }
  if (helper) helper->Join();
}

}  // namespace pelqor
