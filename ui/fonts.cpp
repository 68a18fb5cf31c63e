#include "ui/fonts.h"

#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

namespace pelqor::ui {

namespace {
QFont MakeFont(const QStringList& families, int pixelHeight, QFont::Weight weight = QFont::Normal) {
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(pixelHeight);
  font.setWeight(weight);
  font.setStyleHint(QFont::SansSerif);
  return font;
}
}  // namespace

// Nimbus Sans is close to the narrow bitmap sans the window was laid out with; DejaVu Sans
// grew out of a design that follows Verdana's wide letters; the heaviest sans there is stands
// in for Arial Black.
QFont WindowFont() { return MakeFont({"MS Sans Serif", "Nimbus Sans", "DejaVu Sans"}, 11); }
QFont VerdanaFont() { return MakeFont({"Verdana", "DejaVu Sans"}, 13); }
QFont ArialBlackFont(int pixelHeight) { return MakeFont({"Arial Black", "DejaVu Sans"}, pixelHeight, QFont::Black); }

QFont FitToCaptions(QFont font, std::span<const CaptionBox> captions) {
  constexpr int kSmallestPixelHeight = 6, kNarrowestStretch = 70, kStretchStep = 5;
  // The letters' ink as drawn from the box's top-left corner: the baseline lies at the ascent.
  auto inkRight = [](const QFontMetrics& metrics, const QString& text) {
    return metrics.tightBoundingRect(text).right() + 1;
  };
  auto inkBottom = [](const QFontMetrics& metrics, const QString& text) {
    return metrics.ascent() + metrics.tightBoundingRect(text).bottom() + 1;
  };
  for (int pixels = font.pixelSize(); pixels >= kSmallestPixelHeight; --pixels) {
    font.setPixelSize(pixels);
    font.setStretch(QFont::Unstretched);
    const QFontMetrics metrics(font);
    const bool heightsFit = std::all_of(captions.begin(), captions.end(), [&](const CaptionBox& caption) {
      return inkBottom(metrics, caption.text) <= caption.size.height();
    });
    if (!heightsFit) continue;
    for (int stretch = QFont::Unstretched; stretch >= kNarrowestStretch; stretch -= kStretchStep) {
      font.setStretch(stretch);
      const QFontMetrics narrowed(font);
      if (std::all_of(captions.begin(), captions.end(), [&](const CaptionBox& caption) {
            return inkRight(narrowed, caption.text) <= caption.size.width();
          }))
        return font;
    }
  }
  return font;  // nothing fits: the smallest and narrowest tried
}

}  // namespace pelqor::ui
