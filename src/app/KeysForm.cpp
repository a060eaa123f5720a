/*
 * Fills a two-column, read-only table with the rows of the key table when the dialog is made; a
 * row's place in the list is its place in the table.
 */
#include "app/KeysForm.h"

#include "app/Keys.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

TForm_Keys::TForm_Keys(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_Keys"));
    setWindowTitle(QStringLiteral("Keys"));
    const QList<app::KeyRow>& rows = app::KeyTable();
    Table_Keys = new QTableWidget(int(rows.size()), 2, this);
    Table_Keys->setObjectName(QStringLiteral("Table_Keys"));
    Table_Keys->setAccessibleName(QStringLiteral("Keys and gestures"));
    Table_Keys->setHorizontalHeaderLabels({QStringLiteral("Keys"), QStringLiteral("Action")});
    Table_Keys->verticalHeader()->hide();
    Table_Keys->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table_Keys->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table_Keys->setWordWrap(true);
    for (int row = 0; row < rows.size(); ++row) {
        // The table widget takes ownership of the items set into it, so they are not deleted here.
        Table_Keys->setItem(row, 0, new QTableWidgetItem(rows[row].keys));
        Table_Keys->setItem(row, 1, new QTableWidgetItem(rows[row].action));
    }
    // The keys column is as wide as its longest text; the action column takes the rest, where long
    // actions wrap.
    Table_Keys->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    Table_Keys->horizontalHeader()->setStretchLastSection(true);
    Table_Keys->resizeRowsToContents();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Table_Keys);
    resize(640, 420);
}
