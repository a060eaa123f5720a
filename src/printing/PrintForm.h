#pragma once

#include <QDialog>

namespace platform {
class TShape;
class TImage;
class TRadioGroup;
class TBitBtn;
} // namespace platform

// The print layout dialog: shows where the picture lands on the page and lets the user pick a scale.
class TForm_Print : public QDialog {
    Q_OBJECT
public:
    explicit TForm_Print(QWidget* parent = nullptr);

    platform::TShape* Shape1;
    platform::TImage* Image1;
    platform::TRadioGroup* RadioGroup_Size;
    platform::TBitBtn* BitBtn1;
    platform::TBitBtn* BitBtn2;

    void FormShow(QObject* sender);
    void RadioGroup_SizeClick(QObject* sender);

    // Page and print sizes in printer pixels; call before showing.
    void SetPrintLayout(int pageWidth, int pageHeight, int printWidth, int printHeight);
    // The print size in printer pixels read back from the thumbnail.
    void GetPrintSize(int& width, int& height) const;

    // Shows the dialog modally (FormShow runs first); 1 for OK, 2 for Cancel or close.
    int ShowModal();

private:
    int FPageWidth = 0, FPageHeight = 0, FPrintWidth = 0, FPrintHeight = 0, FBaseWidth = 0, FBaseHeight = 0;
};
