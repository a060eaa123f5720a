#pragma once

#include <QDialog>

class QTableWidget;

// The list of keys and gestures (F1): a table of the keys and what they do, read from the
// key table. It does not hold the main window; Esc closes it.
class TForm_Keys : public QDialog {
    Q_OBJECT
public:
    explicit TForm_Keys(QWidget* parent = nullptr);

    QTableWidget* Table_Keys;
};
