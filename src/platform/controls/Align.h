#pragma once

#include <QObject>
#include <QRect>
#include <QVector>

class QWidget;

namespace platform {

enum class TAlign { alNone,
    alTop,
    alBottom,
    alLeft,
    alRight,
    alClient };

// Sets a control's bounds in its parent. A panel hears of a size change at once, even
// while hidden, and a container re-aligns its children.
void SetControlBounds(QWidget* control, const QRect& bounds);

// Arranges the aligned children of a container inside its contents rectangle: first the
// top, then bottom, left, right and finally client-aligned ones, each kind in the order the
// children were added. A top or bottom child keeps its height and spans the width left; a
// left or right child keeps its width and spans the height left; a client child takes the rest.
class TAlignArranger : public QObject {
    Q_OBJECT
public:
    explicit TAlignArranger(QWidget* container);

    void Add(QWidget* child, TAlign align);
    TAlign AlignOf(const QWidget* child) const;
    void Realign();

    // The arranger of a container, nullptr when it has none.
    static TAlignArranger* Of(const QWidget* container);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QWidget* child;
        TAlign align;
    };
    QWidget* container_;
    QVector<Entry> entries_;
    bool realigning_ = false;
};

} // namespace platform
