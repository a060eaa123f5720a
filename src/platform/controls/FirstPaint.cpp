/*
 * Puts work off until a widget has been painted once. An event filter notices the first paint
 * event, removes itself and queues the work on the event loop; ShowAfterFirstPaint uses the same
 * path to reveal widgets and then settle the focus.
 */
#include "platform/controls/FirstPaint.h"

#include <QEvent>
#include <QPixmap>
#include <QStyle>
#include <QTimer>
#include <QWidget>

namespace platform {

namespace {

// A child of the widget it watches, so it is destroyed along with it if no paint ever comes.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget* widget, std::function<void()> work) : QObject(widget), work_(std::move(work))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            // Removed at once, since a second paint before the deferred deletion would find work_
            // already moved away.
            watched->removeEventFilter(this);
            // Queued: the paint under way finishes (and reaches the screen) first.
            QTimer::singleShot(0, watched, std::move(work_));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> work_;
};

} // namespace

void AfterFirstPaint(QWidget* widget, std::function<void()> work) { new FirstPaintWatch(widget, std::move(work)); }

void ShowAfterFirstPaint(QWidget* window, const QList<QWidget*>& widgets)
{
    for (QWidget* widget : widgets)
        widget->hide();
    AfterFirstPaint(window, [window, widgets] {
        for (QWidget* widget : widgets)
            widget->show();
        if (!window->isActiveWindow() || window->focusWidget())
            return;
        // The focus chain is a ring, so the walk ends on coming back to the window.
        for (QWidget* next = window->nextInFocusChain(); next && next != window; next = next->nextInFocusChain())
            if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)) {
                next->setFocus(Qt::ActiveWindowFocusReason);
                return;
            }
    });
}

QIcon PlaceholderGlyph(const QWidget* widget)
{
    const int size = widget->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, widget);
    QPixmap empty(size, size);
    // A new pixmap's contents are undefined until filled.
    empty.fill(Qt::transparent);
    return QIcon(empty);
}

} // namespace platform
