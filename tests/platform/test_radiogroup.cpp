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

    // A disabled item takes no click and the arrow keys pass over it; the program may still
    // select it, and new items start enabled.
    void disabledItems()
    {
        platform::TRadioGroup group;
        group.SetItems({"a", "b", "c", "d"});
        group.SetItemIndex(0);
        group.SetItemEnabled(1, false);
        group.SetItemEnabled(3, false);
        group.SetItemEnabled(9, false); // no such item: nothing happens
        QCOMPARE(QList<bool>({group.ItemEnabled(0), group.ItemEnabled(1), group.ItemEnabled(2), group.ItemEnabled(3),
                     group.ItemEnabled(9)}),
            QList<bool>({true, false, true, false, false}));
        group.show();
        QVERIFY(QTest::qWaitForWindowActive(&group));
        QSignalSpy clicks(&group, &platform::TRadioGroup::Click);

        QTest::mouseClick(group.Button(1), Qt::LeftButton);
        QCOMPARE(group.ItemIndex(), 0);
        QCOMPARE(clicks.count(), 0);

        group.Button(0)->setFocus();
        QTest::keyClick(group.Button(0), Qt::Key_Down);
        QCOMPARE(group.ItemIndex(), 2);
        QTest::keyClick(group.Button(2), Qt::Key_Down); // only a disabled one below
        QCOMPARE(group.ItemIndex(), 2);
        QTest::keyClick(group.Button(2), Qt::Key_Up);
        QCOMPARE(group.ItemIndex(), 0);
        QCOMPARE(clicks.count(), 2);

        group.SetItemIndex(3);
        QCOMPARE(group.ItemIndex(), 3);
        QCOMPARE(clicks.count(), 3);

        // With nothing selected, Tab reaches the first item that can be chosen.
        group.SetItemIndex(-1);
        group.SetItemEnabled(0, false);
        QVERIFY(group.Button(2)->focusPolicy() & Qt::TabFocus);
        QVERIFY(!(group.Button(0)->focusPolicy() & Qt::TabFocus));

        group.SetItems({"x", "y"});
        QVERIFY(group.ItemEnabled(0) && group.ItemEnabled(1));
    }
};

QTEST_MAIN(TestRadioGroup)
#include "test_radiogroup.moc"
