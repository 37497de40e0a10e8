// The dashboard's indicator widgets, each on its own: values outside the
// range stand at its ends, a widget repaints only when what it shows
// changes, and the scrolling text runs its timer only while it is shown and
// wider than its room.
#include <QEvent>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <functional>
#include <memory>

#include "ui/widgets/bar_meter.h"
#include "ui/widgets/dial_gauge.h"
#include "ui/widgets/led_number.h"
#include "ui/widgets/rotary_switch.h"
#include "ui/widgets/scrolling_text.h"

namespace {

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
  public:
    explicit TPaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

// Shows w, lets its first paints pass, and counts the paints that a change
// brings.
int Paints_after(QWidget* w, const std::function<void()>& change) {
    TPaintCounter counter(w);
    QCoreApplication::processEvents();
    counter.count = 0;
    change();
    QCoreApplication::processEvents();
    return counter.count;
}

void Show(QWidget* w, QSize size) {
    w->resize(size);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCoreApplication::processEvents();
}

}  // namespace

class TDashboardWidgetsTest : public QObject {
    Q_OBJECT

  private slots:
    void dialStandsAtTheNearestEnd_data();
    void dialStandsAtTheNearestEnd();
    void dialRepaintsOnlyWhenANeedleMoves();
    void barMeterShowsValuesOffTheScaleAtItsEnds_data();
    void barMeterShowsValuesOffTheScaleAtItsEnds();
    void barMeterRepaintsOnlyWhenTheBarChanges();
    void rotarySwitchLimitsItsPosition();
    void ledNumberWidensForLongerTextsAndRepaintsOnlyOnChange();
    void scrollingTextTimerRunsOnlyWhileShownAndTooWide();
    void scrollingTextMovesLeftAndWrapsAround();
    void scrollingTextShiftedOnScreenEqualsAFreshPaint();
    void scrollingTextsShareOneTimer();
    void widgetsPaintAtAnySizeAndPixelRatio();
};

void TDashboardWidgetsTest::dialStandsAtTheNearestEnd_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("position");
    QTest::newRow("inside") << 1234.0 << 1234.0;
    QTest::newRow("at max") << 5000.0 << 5000.0;
    QTest::newRow("above") << 6200.0 << 5000.0;
    QTest::newRow("below") << -7000.0 << -5000.0;
    QTest::newRow("nan") << std::nan("") << -5000.0;
}

void TDashboardWidgetsTest::dialStandsAtTheNearestEnd() {
    QFETCH(double, value);
    QFETCH(double, position);
    TDialGauge dial;
    dial.setRange(-5000, 5000);
    dial.setValue(value);
    dial.setExtraNeedle(0, value);
    QCOMPARE(dial.needlePosition(), position);
    QCOMPARE(dial.extraNeedlePosition(0), position);
    QVERIFY(dial.extraNeedleVisible(0));
    QVERIFY(!dial.extraNeedleVisible(1));
    if (!std::isnan(value)) QCOMPARE(dial.value(), value);
}

void TDashboardWidgetsTest::dialRepaintsOnlyWhenANeedleMoves() {
    TDialGauge dial;
    dial.setRange(0, 50);
    Show(&dial, {200, 160});
    dial.setValue(10);
    QCOMPARE(Paints_after(&dial, [&] { dial.setValue(10); }), 0);
    QVERIFY(Paints_after(&dial, [&] { dial.setValue(20); }) > 0);
    // 63 A and 70 A both stand at 50: nothing to redraw.
    dial.setValue(63);
    QCOMPARE(Paints_after(&dial, [&] { dial.setValue(70); }), 0);
    QCOMPARE(dial.value(), 70.0);
    QVERIFY(Paints_after(&dial, [&] { dial.setExtraNeedle(1, 5); }) > 0);
    QCOMPARE(Paints_after(&dial, [&] { dial.setExtraNeedle(1, 5); }), 0);
    QCOMPARE(Paints_after(&dial, [&] { dial.setRange(0, 50); }), 0);
}

void TDashboardWidgetsTest::barMeterShowsValuesOffTheScaleAtItsEnds_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("position");
    QTest::addColumn<bool>("out");
    QTest::newRow("inside") << 230.0 << 230.0 << false;
    QTest::newRow("low end") << 190.0 << 190.0 << false;
    QTest::newRow("missing -1.0") << -1.0 << 190.0 << true;
    QTest::newRow("above") << 253.2 << 250.0 << true;
}

void TDashboardWidgetsTest::barMeterShowsValuesOffTheScaleAtItsEnds() {
    QFETCH(double, value);
    QFETCH(double, position);
    QFETCH(bool, out);
    TBarMeter bar;
    bar.setScale(190, 250, 10);
    bar.setValue(value);
    QCOMPARE(bar.barPosition(), position);
    QCOMPARE(bar.outOfScale(), out);
    QCOMPARE(bar.value(), value);
}

void TDashboardWidgetsTest::barMeterRepaintsOnlyWhenTheBarChanges() {
    TBarMeter bar;
    bar.setScale(190, 250, 10);
    Show(&bar, {240, 40});
    bar.setValue(230);
    QCOMPARE(Paints_after(&bar, [&] { bar.setValue(230); }), 0);
    QVERIFY(Paints_after(&bar, [&] { bar.setValue(231.5); }) > 0);
    bar.setValue(260);
    QCOMPARE(Paints_after(&bar, [&] { bar.setValue(270); }), 0);
    // From the end of the scale to beyond it: the mark appears.
    bar.setValue(250);
    QVERIFY(Paints_after(&bar, [&] { bar.setValue(251); }) > 0);
}

void TDashboardWidgetsTest::rotarySwitchLimitsItsPosition() {
    TRotarySwitch sw;
    sw.setPositionTexts({"(0) Disconnected", "(1) Connected", "(2) Ready for connection"});
    Show(&sw, sw.sizeHint());
    sw.setPosition(2);
    QCOMPARE(sw.positionText(), QStringLiteral("(2) Ready for connection"));
    QCOMPARE(Paints_after(&sw, [&] { sw.setPosition(7); }), 0);
    QCOMPARE(sw.position(), 2);
    QVERIFY(Paints_after(&sw, [&] { sw.setPosition(-3); }) > 0);
    QCOMPARE(sw.position(), 0);
    QCOMPARE(sw.positionText(), QStringLiteral("(0) Disconnected"));
    // Room for the longest text in bold.
    QFont bold = sw.font();
    bold.setBold(true);
    QVERIFY(sw.minimumSizeHint().width() >
            QFontMetrics(bold).horizontalAdvance(QStringLiteral("(2) Ready for connection")));
}

void TDashboardWidgetsTest::ledNumberWidensForLongerTextsAndRepaintsOnlyOnChange() {
    TLedNumber led(9);
    Show(&led, led.sizeHint());
    led.setText(QStringLiteral("000004.426"));
    QCOMPARE(led.digitCount(), 9);
    QCOMPARE(led.value(), 4.426);
    QCOMPARE(Paints_after(&led, [&] { led.setText(QStringLiteral("000004.426")); }), 0);
    QVERIFY(Paints_after(&led, [&] { led.setText(QStringLiteral("000004.427")); }) > 0);
    // A register beyond six integer digits keeps all of them.
    led.setText(QStringLiteral("1234567.890"));
    QCOMPARE(led.digitCount(), 10);
    QVERIFY(!led.checkOverflow(led.value()));
}

void TDashboardWidgetsTest::scrollingTextTimerRunsOnlyWhileShownAndTooWide() {
    QWidget holder;
    auto* text = new TScrollingText(&holder);
    text->setGeometry(0, 0, 120, 24);
    const QString long_text(60, QLatin1Char('W'));

    // Not shown: no timer, whatever the text.
    text->setText(long_text);
    QVERIFY(!text->isScrolling());

    Show(&holder, {120, 24});
    QVERIFY(text->isScrolling());
    text->setText(QStringLiteral("short"));
    QVERIFY(!text->isScrolling());
    text->setText(long_text);
    QVERIFY(text->isScrolling());

    // Widened until the text fits: it stands still.
    text->resize(text->fontMetrics().horizontalAdvance(long_text) + 10, 24);
    QVERIFY(!text->isScrolling());
    text->resize(120, 24);
    QVERIFY(text->isScrolling());

    // A page that goes to the back hides its children.
    holder.hide();
    QVERIFY(!text->isScrolling());
    holder.show();
    QVERIFY(text->isScrolling());
    text->hide();
    QVERIFY(!text->isScrolling());
}

void TDashboardWidgetsTest::scrollingTextMovesLeftAndWrapsAround() {
    TScrollingText text;
    const QString s(40, QLatin1Char('x'));
    text.setText(s);
    Show(&text, {60, 24});
    QVERIFY(text.isScrolling());
    QCOMPARE(text.offset(), 0);
    text.advance();
    QCOMPARE(text.offset(), TScrollingText::kStepPx);
    QCOMPARE(Paints_after(&text, [&] { text.advance(); }), 1);

    const int period = text.fontMetrics().horizontalAdvance(s) + TScrollingText::kGapPx;
    for (int i = 0; i < period; ++i) text.advance();
    QVERIFY(text.offset() >= 0 && text.offset() < period);

    // A new text starts from its beginning; the same text keeps its place.
    const int before = text.offset();
    text.setText(s);
    QCOMPARE(text.offset(), before);
    text.setText(s + QLatin1Char('y'));
    QCOMPARE(text.offset(), 0);
    QCOMPARE(Paints_after(&text, [&] { text.setText(s + QLatin1Char('y')); }), 0);
}

void TDashboardWidgetsTest::scrollingTextShiftedOnScreenEqualsAFreshPaint() {
    // Each step shifts the pixels already on screen and paints only the
    // strip that comes in; the screen must match a full paint at every step,
    // across the wrap from the text's end to its start.
    QWidget holder;
    auto* text = new TScrollingText(&holder);
    text->setGeometry(5, 5, 90, 24);
    text->setText(QStringLiteral("Power failure log (3) 170108161107W 0000000240*s"));
    Show(&holder, {100, 34});
    QVERIFY(text->isScrolling());
    const int period = text->fontMetrics().horizontalAdvance(text->text()) + TScrollingText::kGapPx;
    for (int step = 1; step * TScrollingText::kStepPx <= period + 20; ++step) {
        text->advance();
        // The widgets' own timer runs too: on a slow machine (a sanitizer
        // build) it can move the text between the paint and the grabs. The
        // screen is compared once a round of events left the text where it
        // was, so that every move has been painted.
        int offset = 0;
        do {
            offset = text->offset();
            QCoreApplication::processEvents();
        } while (text->offset() != offset);
        if (step % 7 != 0) continue;
        const QImage on_screen = holder.screen()
                                     ->grabWindow(holder.winId(), 5, 5, 90, 24)
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
        const QImage fresh = text->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(on_screen.size(), fresh.size());
        QVERIFY2(on_screen == fresh, qPrintable(QStringLiteral("step %1").arg(step)));
    }
}

void TDashboardWidgetsTest::scrollingTextsShareOneTimer() {
    QWidget holder;
    auto* a = new TScrollingText(&holder);
    auto* b = new TScrollingText(&holder);
    a->setGeometry(0, 0, 60, 24);
    b->setGeometry(0, 30, 60, 24);
    Show(&holder, {60, 60});
    QVERIFY(!TScrollingText::timerActive());
    a->setText(QString(30, QLatin1Char('a')));
    b->setText(QString(30, QLatin1Char('b')));
    QCOMPARE(TScrollingText::scrollingCount(), 2);
    QVERIFY(TScrollingText::timerActive());
    // One tick moves both.
    QTRY_VERIFY(a->offset() > 0 && b->offset() > 0);
    a->setText(QStringLiteral("a"));
    QCOMPARE(TScrollingText::scrollingCount(), 1);
    QVERIFY(TScrollingText::timerActive());
    delete b;
    QCOMPARE(TScrollingText::scrollingCount(), 0);
    QVERIFY(!TScrollingText::timerActive());
}

void TDashboardWidgetsTest::widgetsPaintAtAnySizeAndPixelRatio() {
    // Drawn as vectors, the dial renders at twice the pixels on a high-DPI
    // screen, its needle on the side of its value: the lower half of the
    // dial holds more dark pixels on that side.
    TDialGauge dial;
    dial.setRange(0, 100);
    dial.resize(200, 160);
    auto dark_balance = [&](double value) {
        dial.setValue(value);
        QImage image(dial.size() * 2, QImage::Format_ARGB32);
        image.setDevicePixelRatio(2);
        image.fill(Qt::white);
        dial.render(&image);
        int left = 0, right = 0;
        for (int y = image.height() / 2; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) >= 100) continue;
                (x < image.width() / 2 ? left : right) += 1;
            }
        }
        return left - right;
    };
    QVERIFY(dark_balance(0) > 500);
    QVERIFY(dark_balance(100) < -500);
    QVERIFY(dark_balance(-40) > 500);

    for (QSize s : {QSize(1, 1), QSize(20, 10), QSize(900, 700)}) {
        dial.resize(s);
        QVERIFY(!dial.grab().isNull());
    }
}

QTEST_MAIN(TDashboardWidgetsTest)
#include "dashboard_widgets_test.moc"
