// The filter view's painting: exact pixels of the curves, the marks and the label boxes.
#include "ui/filter_view.h"

#include <QtTest>

using namespace pelqor;
using namespace pelqor::ui;

namespace {
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kRed = qRgb(255, 0, 0);

// A curve through the given corners, its remaining points at the last corner.
CurvePoints Curve(std::initializer_list<CurvePoint> corners) {
  CurvePoints points{};
  size_t k = 0;
  for (const CurvePoint& p : corners) points[k++] = p;
  for (; k < points.size(); ++k) points[k] = *(corners.end() - 1);
  return points;
}

QRect LabelBox(const FilterViewImage& view, const FrequencyMark& mark) {
  QFont font = view.font();
  font.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics metrics(font);
  const QString label = QString::fromLatin1(mark.label);
  return {mark.labelLeft, mark.labelTop, metrics.horizontalAdvance(label), metrics.height()};
}
}  // namespace

class FilterViewTest : public QObject {
  Q_OBJECT

 private slots:
  // Lines paint every pixel of every segment but the polyline's very last point.
  void polylineLeavesOutOnlyItsLastPoint() {
    FilterViewImage view;
    FilterCurves curves{Curve({{150, 30}, {170, 30}, {170, 50}}), Curve({{150, 60}, {150, 60}})};
    view.Draw(curves, QColor(kRed));
    const QImage& picture = view.Picture();
    for (int x = 150; x <= 170; ++x) QCOMPARE(picture.pixel(x, 30), kBlue);
    for (int y = 31; y < 50; ++y) QCOMPARE(picture.pixel(170, y), kBlue);
    QCOMPARE(picture.pixel(170, 50), kWhite);
    QCOMPARE(picture.pixel(149, 30), kWhite);
    QCOMPARE(picture.pixel(171, 30), kWhite);
  }

  // Points far outside the picture are clipped; the part of a segment inside is painted.
  void clipsAtTheEdges() {
    FilterViewImage view;
    FilterCurves curves{Curve({{150, 40}, {377, 40}, {191, 60}}), Curve({{150, -625}, {150, 179}, {150, 179}})};
    view.Draw(curves, QColor(kRed));
    const QImage& picture = view.Picture();
    for (int x = 151; x < kViewWidth; ++x) QCOMPARE(picture.pixel(x, 40), kBlue);
    QCOMPARE(picture.pixel(195, 40), kBlue);
    QCOMPARE(picture.pixel(150, 0), kRed);
    QCOMPARE(picture.pixel(150, 62), kRed);
    int stroke = 0;  // the stroke back in towards (191, 60)
    for (int x = 192; x < kViewWidth; ++x)
      for (int y = 57; y <= 60; ++y) stroke += picture.pixel(x, y) == kBlue;
    QVERIFY(stroke >= 4);
  }

  // Each mark paints (x, 2) .. (x, 4) in the impulse colour; each label sits on a white box
  // that covers the curves beneath and holds only white and the text's colour.
  void marksAndLabelBoxes_data() {
    QTest::addColumn<QColor>("impulseColour");
    QTest::addRow("legend shown") << QColor(kRed);
    QTest::addRow("legend hidden") << QColor(kWhite);
  }
  void marksAndLabelBoxes() {
    QFETCH(QColor, impulseColour);
    FilterViewImage view;
    // Blue through the whole label band, so that every box has something to cover.
    CurvePoints band{};
    for (int k = 0; k < kCurvePointCount; ++k) band[k] = {k % 2 ? 195 : 0, 2 + k / 2 % 18};
    view.Draw({band, Curve({{0, 62}, {195, 62}, {195, 62}})}, impulseColour);
    const QImage& picture = view.Picture();
    const QRgb text = view.palette().color(QPalette::WindowText).rgb();
    for (const FrequencyMark& mark : kFrequencyMarks) {
      const QRect box = LabelBox(view, mark);
      for (int y = kMarkTop; y < kMarkBottom; ++y)
        if (!box.contains(mark.x, y)) QCOMPARE(picture.pixel(mark.x, y), impulseColour.rgb());
      int textPixels = 0;
      for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
          const QRgb pixel = picture.pixel(x, y);
          QVERIFY2(pixel == kWhite || pixel == text,
                   qPrintable(QString("(%1, %2) in box %3").arg(x).arg(y).arg(mark.label)));
          textPixels += pixel == text;
        }
      QVERIFY(textPixels > 0);
    }
    // The lower labels leave their mark's bottom pixel uncovered; the upper ones cover it.
    QCOMPARE(picture.pixel(98, 4), impulseColour.rgb());
    QCOMPARE(picture.pixel(121, 4), impulseColour.rgb());
    QCOMPARE(picture.pixel(5, 4), kWhite);
  }

  void clearLeavesAWhitePicture() {
    FilterViewImage view;
    view.Draw({Curve({{0, 0}, {195, 62}}), Curve({{0, 62}, {195, 0}})}, QColor(kRed));
    view.Clear();
    const QImage& picture = view.Picture();
    QCOMPARE(picture.size(), QSize(kViewWidth, kViewHeight));
    for (int y = 0; y < kViewHeight; ++y)
      for (int x = 0; x < kViewWidth; ++x) QCOMPARE(picture.pixel(x, y), kWhite);
  }
};

QTEST_MAIN(FilterViewTest)
#include "filter_view_test.moc"
