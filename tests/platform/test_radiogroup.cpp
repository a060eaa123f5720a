/*
 * Checks that a radio group's item index, its buttons' checked states, its Click signal and its
 * Tab stop stay in step. The index is the state the tests drive: -1 stands for nothing selected,
 * and Click is expected on a change of index, whether set by program or not, but not when the same
 * index is set again.
 */
#include "platform/controls/RadioGroup.h"

#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

class TestRadioGroup : public QObject {
    Q_OBJECT
private slots:
    void itemsReplaceTheButtons()
    {
        platform::TRadioGroup group;
        group.SetItems({"a", "b", "c"});
        group.SetItemIndex(1);
        // Index 1 would still be valid in the new list, yet the selection must not carry over to
        // "y".
        group.SetItems({"x", "y"});
        QCOMPARE(group.Items(), QStringList({"x", "y"}));
        QCOMPARE(group.ItemIndex(), -1);
        // The old three buttons must already be gone when SetItems returns: a button waiting for
        // deleteLater would still be found as a child.
        QCOMPARE(group.findChildren<QRadioButton*>().size(), 2);
        auto* second = group.findChild<QRadioButton*>(QStringLiteral("Item1"));
        QVERIFY(second);
        QCOMPARE(second->text(), QStringLiteral("y"));
        QVERIFY(!second->isChecked());
    }

    void selectionByProgram()
    {
        platform::TRadioGroup group;
        group.SetItems({"a", "b", "c"});
        QSignalSpy clicks(&group, &platform::TRadioGroup::Click);

        group.SetItemIndex(2);
        QCOMPARE(clicks.count(), 1);
        QVERIFY(group.Button(2)->isChecked());
        group.SetItemIndex(2);
        QCOMPARE(clicks.count(), 1);

        // Back to nothing selected: a change like any other, and no button stays checked.
        group.SetItemIndex(-1);
        QCOMPARE(group.ItemIndex(), -1);
        QCOMPARE(clicks.count(), 2);
        for (int i = 0; i < 3; ++i)
            QVERIFY(!group.Button(i)->isChecked());
        group.SetItemIndex(7); // out of range: nothing selected, already the case
        QCOMPARE(clicks.count(), 2);

        group.SetItemIndex(0);
        QCOMPARE(clicks.count(), 3);
        QVERIFY(group.Button(0)->isChecked());
    }

    void oneTabStop()
    {
        // Only the selected button (the first when none is) takes the focus from Tab.
        platform::TRadioGroup group;
        group.SetItems({"a", "b", "c"});
        // Looks at the Tab bit alone, so a button that takes focus by click but not by Tab is left
        // out.
        const auto tabStops = [&] {
            QList<int> stops;
            for (int i = 0; i < 3; ++i)
                if (group.Button(i)->focusPolicy() & Qt::TabFocus)
                    stops << i;
            return stops;
        };
        QCOMPARE(tabStops(), QList<int>({0}));
        group.SetItemIndex(2);
        QCOMPARE(tabStops(), QList<int>({2}));
        group.SetItemIndex(-1);
        QCOMPARE(tabStops(), QList<int>({0}));
    }
};

QTEST_MAIN(TestRadioGroup)
#include "test_radiogroup.moc"
