/*
 * Measures the text and, while the widget is visible and the text is wider than the inner area,
 * registers the widget with a shared ticker whose one timer calls advance on every registered
 * text. advance moves the offset and shifts the pixels already drawn. Paint draws two copies of
 * the text, from a cached pixmap strip unless the strip would be too wide. Text, show, hide,
 * resize and font changes all re-evaluate scrolling, and m_scrolling mirrors registration, so the
 * destructor unregisters exactly the widgets that were registered.
 */
#include "ui/widgets/scrolling_text.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QTimerEvent>
#include <algorithm>
#include <vector>

namespace {

constexpr int kPadding = 3;
// Wider strips are drawn as text at every step rather than kept.
constexpr int kMaxStripPixels = 16000;

// The one timer of all moving texts; it runs only while one is registered.
class TScrollTicker : public QObject {
  public:
    // Created on first use as a child of the application object. The QPointer lets a later call
    // create a new ticker if the old one has been deleted.
    static TScrollTicker* Instance() {
        static QPointer<TScrollTicker> ticker;
        if (ticker.isNull()) ticker = new TScrollTicker(QCoreApplication::instance());
        return ticker.data();
    }

    void Add(TScrollingText* t) {
        texts_.push_back(t);
        // Only the first registration starts the timer; all texts share its interval.
        if (!timer_.isActive()) timer_.start(TScrollingText::kIntervalMs, this);
    }
    void Remove(TScrollingText* t) {
        std::erase(texts_, t);
        // The timer stops when the last text leaves, so nothing ticks while no text moves.
        if (texts_.empty()) timer_.stop();
    }
    int Count() const { return static_cast<int>(texts_.size()); }
    bool Active() const { return timer_.isActive(); }

  protected:
    void timerEvent(QTimerEvent* e) override {
        if (e->timerId() != timer_.timerId()) return;
        for (TScrollingText* t : texts_) t->advance();
    }

  private:
    explicit TScrollTicker(QObject* parent) : QObject(parent) {}

    std::vector<TScrollingText*> texts_;
    QBasicTimer timer_;
};

}  // namespace

TScrollingText::TScrollingText(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The paint covers every pixel: nothing behind needs drawing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TScrollingText::~TScrollingText() {
    // A widget that is not scrolling is not in the ticker's list, so there is nothing to remove.
    if (m_scrolling) TScrollTicker::Instance()->Remove(this);
}

int TScrollingText::scrollingCount() {
    return TScrollTicker::Instance()->Count();
}

bool TScrollingText::timerActive() {
    return TScrollTicker::Instance()->Active();
}

void TScrollingText::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    m_textWidth = fontMetrics().horizontalAdvance(m_text);
    // New text starts from its left edge, and its strip is rebuilt on the next paint.
    m_offset = 0;
    m_strip = QPixmap();
    UpdateScrolling(isVisible());
    update();
}

int TScrollingText::InnerWidth() const {
    return width() - 2 * kPadding;
}

void TScrollingText::UpdateScrolling(bool visible) {
    // Scrolling is needed only when the widget is visible and the text is wider than the widget
    // minus the padding on both sides. An unchanged state returns early, so each widget is added
    // to the ticker at most once.
    const bool needed = visible && m_textWidth > InnerWidth();
    if (needed == m_scrolling) return;
    m_scrolling = needed;
    if (needed) {
        TScrollTicker::Instance()->Add(this);
    } else {
        TScrollTicker::Instance()->Remove(this);
        m_strip = QPixmap();
        // Text that stops scrolling snaps back to its start; it is repainted only if it had moved.
        if (m_offset != 0) {
            m_offset = 0;
            update();
        }
    }
}

void TScrollingText::advance() {
    const int period = m_textWidth + kGapPx;
    // The offset wraps after one text plus the gap. A 300 px text has a period of 340, so offset
    // 338 steps to 0, where the second copy has reached the first copy's start.
    m_offset = (m_offset + kStepPx) % period;
    // Shifting the pixels already drawn leaves only the strip that comes
    // in at the right to be painted.
    scroll(-kStepPx, 0, rect().adjusted(kPadding, 1, -kPadding, -1));
}

void TScrollingText::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The state is passed explicitly rather than read back from isVisible.
    UpdateScrolling(true);
}

void TScrollingText::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    UpdateScrolling(false);
}

void TScrollingText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The strip's height follows the inner height, and a new inner width may start or stop
    // scrolling.
    m_strip = QPixmap();
    UpdateScrolling(isVisible());
}

void TScrollingText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_textWidth = fontMetrics().horizontalAdvance(m_text);
        updateGeometry();
        UpdateScrolling(isVisible());
    }
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        // The strip has the font and the colours baked in, so it must be redrawn after either
        // changes.
        m_strip = QPixmap();
    }
}

QSize TScrollingText::sizeHint() const {
    return {200, fontMetrics().height() + 2 * kPadding};
}

QSize TScrollingText::minimumSizeHint() const {
    return {60, fontMetrics().height() + 2 * kPadding};
}

// Rebuilt when it is missing or when the device pixel ratio or the height has changed. It is sized
// in device pixels so the text stays sharp, and it is 1 px wider than the text so the last column
// is not cut off.
const QPixmap& TScrollingText::Strip(int height) {
    const qreal dpr = devicePixelRatioF();
    if (m_strip.isNull() || m_strip.devicePixelRatio() != dpr ||
        m_strip.height() != qRound(height * dpr)) {
        m_strip = QPixmap(QSize(m_textWidth + 1, height) * dpr);
        m_strip.setDevicePixelRatio(dpr);
        m_strip.fill(palette().color(QPalette::Base));
        QPainter p(&m_strip);
        p.setFont(font());
        p.setPen(palette().color(QPalette::Text));
        p.drawText(QRect(0, 0, m_textWidth + 1, height),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    }
    return m_strip;
}

void TScrollingText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(palette().color(QPalette::Base));
    p.drawRect(frame);

    const QRect inner = rect().adjusted(kPadding, 1, -kPadding, -1);
    p.setClipRect(inner);
    p.setPen(palette().color(QPalette::Text));
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (!m_scrolling) {
        p.drawText(inner, flags, m_text);
        return;
    }
    // Two copies, so that the start follows the end without a blank stretch.
    const int x = inner.left() - m_offset;
    const int second = x + m_textWidth + kGapPx;
    // The comparison uses device pixels, so on high-density screens the drawText path takes over
    // at a smaller logical width.
    if ((m_textWidth + 1) * devicePixelRatioF() <= kMaxStripPixels) {
        const QPixmap& strip = Strip(inner.height());
        p.drawPixmap(x, inner.top(), strip);
        p.drawPixmap(second, inner.top(), strip);
    } else {
        p.drawText(QRect(x, inner.top(), m_textWidth + 1, inner.height()), flags, m_text);
        p.drawText(QRect(second, inner.top(), m_textWidth + 1, inner.height()), flags, m_text);
    }
}
