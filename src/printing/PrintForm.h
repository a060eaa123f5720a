#pragma once

#include <QDialog>
#include <QString>

class QLabel;

namespace platform {
class TShape;
class TImage;
class TRadioGroup;
class TBitBtn;
} // namespace platform

namespace printing {
// The line under the dialog's buttons: width x height printer pixels on paper, in millimetres and
// in inches at the printer's dots per inch; empty when the printer tells no resolution.
QString PrintSizeText(int width, int height, int dpiX, int dpiY);
} // namespace printing

// The print layout dialog: a white page rectangle with the printable area's proportions, the
// picture as a thumbnail on it, a choice of five scales and, under the buttons, the size the
// chosen scale prints at. A scale that does not fit the page rectangle is disabled, so the
// choice shown is always the one printed. Created once and reused: closing only hides it.
class TForm_Print : public QDialog {
    Q_OBJECT
public:
    explicit TForm_Print(QWidget* parent = nullptr);

    platform::TBitBtn* BitBtn1;
    platform::TBitBtn* BitBtn2;
    platform::TImage* Image1;
    platform::TShape* Shape1;
    platform::TRadioGroup* RadioGroup_Size;
    QLabel* Label_PrintSize;

    // Runs at every showing before the dialog becomes visible: selects "1", lays out the page
    // rectangle and the thumbnail from the four sizes and disables the scales that do not fit.
    void FormShow(QObject* sender);
    // Rescales the thumbnail to the selected scale, unless it would not fit the page rectangle.
    void RadioGroup_SizeClick(QObject* sender);

    // Page size and the picture's print size at scale "1", in printer pixels; set before showing.
    void SetPrintLayout(int pageWidth, int pageHeight, int printWidth, int printHeight);
    // The printer's dots per inch across and down, for the printed size in millimetres and inches.
    void SetPrinterResolution(int dpiX, int dpiY);
    // The chosen print size in printer pixels, read back from the thumbnail.
    void GetPrintSize(int& width, int& height) const;

    // Shows the dialog modally; 1 for OK, 2 for Cancel, Esc, the close box or a loop that ends.
    int ShowModal();
    // Shows the dialog modally over the running event loop and returns at once; finished()
    // then tells the modal result as ShowModal would return it.
    void ShowModeless();

    void setVisible(bool visible) override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowPrintSize();

    int FDpiX = 0, FDpiY = 0;
    int FPageWidth = 0, FPageHeight = 0, FPrintWidth = 0, FPrintHeight = 0, FBaseWidth = 0, FBaseHeight = 0;
};
