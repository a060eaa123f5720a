/*
 * An arranger cuts its container's contents rectangle into strips, child by child, and passes what
 * is left to the next one. It runs when a child is added, when SetControlBounds resizes the
 * container, and from an event filter when the container is resized in another way. Children are
 * placed through SetControlBounds too, so nested containers are arranged in the same pass.
 */
#include "platform/controls/Align.h"

#include "platform/controls/Panel.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace platform {

void SetControlBounds(QWidget* control, const QRect& bounds)
{
    // A mere move leaves the children's places valid, so only a new size goes further. Qt holds
    // back the resize event of a hidden widget until it is shown, hence the direct calls below
    // instead of relying on the event filter.
    const QSize before = control->size();
    control->setGeometry(bounds);
    if (control->size() == before)
        return;
    if (auto* arranger = TAlignArranger::Of(control))
        arranger->Realign();
    if (auto* panel = qobject_cast<TPanel*>(control))
        panel->NoteSize();
}

TAlignArranger::TAlignArranger(QWidget* container) : QObject(container), container_(container)
{
    setObjectName(QStringLiteral("alignArranger"));
    container->installEventFilter(this);
}

void TAlignArranger::Add(QWidget* child, TAlign align)
{
    entries_.append({child, align});
    Realign();
}

TAlign TAlignArranger::AlignOf(const QWidget* child) const
{
    for (const Entry& entry : entries_)
        if (entry.child == child)
            return entry.align;
    return TAlign::alNone;
}

TAlignArranger* TAlignArranger::Of(const QWidget* container)
{
    // The constructor makes the arranger a QObject child of its container. Looking at direct
    // children only keeps a nested container's arranger from being taken for this one's.
    return container->findChild<TAlignArranger*>(QString(), Qt::FindDirectChildrenOnly);
}

void TAlignArranger::Realign()
{
    // A child's size change re-enters through its own arranger, never this one's.
    if (realigning_)
        return;
    realigning_ = true;
    QRect rest = container_->contentsRect();
    const TAlign order[] = {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient};
    for (TAlign kind : order) {
        for (const Entry& entry : entries_) {
            // A hidden child takes no space. isHidden does not count a child as hidden merely
            // because its container is not shown yet, so a form can be arranged before it appears.
            if (entry.align != kind || entry.child->isHidden())
                continue;
            QWidget* child = entry.child;
            QRect bounds;
            switch (kind) {
            case TAlign::alTop:
                bounds = QRect(rest.left(), rest.top(), rest.width(), child->height());
                rest.setTop(rest.top() + child->height());
                break;
            case TAlign::alBottom:
                // QRect's bottom is the last row inside, hence the + 1. With rows 0 to 99 left, a
                // child 20 high goes to row 80 and rest then ends at row 79.
                bounds = QRect(rest.left(), rest.bottom() + 1 - child->height(), rest.width(), child->height());
                rest.setBottom(rest.bottom() - child->height());
                break;
            case TAlign::alLeft:
                bounds = QRect(rest.left(), rest.top(), child->width(), rest.height());
                rest.setLeft(rest.left() + child->width());
                break;
            case TAlign::alRight:
                bounds = QRect(rest.right() + 1 - child->width(), rest.top(), child->width(), rest.height());
                rest.setRight(rest.right() - child->width());
                break;
            case TAlign::alClient:
                // The rest is not reduced here, so several client children get the same rectangle
                // and lie on top of each other.
                bounds = rest;
                break;
            case TAlign::alNone:
                break;
            }
            // Sizes never go below zero when the container is smaller than its fixed children.
            bounds.setWidth(std::max(0, bounds.width()));
            bounds.setHeight(std::max(0, bounds.height()));
            SetControlBounds(child, bounds);
        }
    }
    realigning_ = false;
}

bool TAlignArranger::eventFilter(QObject* watched, QEvent* event)
{
    // The container already has its new size when this event arrives, so contentsRect is up to
    // date.
    if (watched == container_ && event->type() == QEvent::Resize)
        Realign();
    return QObject::eventFilter(watched, event);
}

} // namespace platform
