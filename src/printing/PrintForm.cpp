/*
 * Lets the user pick a print scale on a small preview of the page and reports the size chosen in
 * printer pixels. The caller stores the page size, print size and resolution first; showing the
 * dialog then lays out the page rectangle and the thumbnail from them. A click on a scale resizes
 * the thumbnail, and both the size label and the caller's result are computed back from the
 * thumbnail's bounds. Those bounds are therefore the one record of the choice, and moving or
 * resizing Image1 elsewhere would change what is printed.
 */
#include "printing/PrintForm.h"

#include "platform/controls/BitBtn.h"
#include "platform/controls/Form.h"
#include "platform/errors/ErrorReport.h"
#include "platform/controls/Image.h"
#include "platform/controls/RadioGroup.h"
#include "platform/controls/Shape.h"
#include "printing/PrintGeometry.h"
#include "printing/PrintLayout.h"

#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>

namespace printing {

namespace {

QString Millimetres(const PaperLength& length) { return QString::number(double(length.tenthsOfMillimetre) / 10, 'f', 1); }
QString Inches(const PaperLength& length) { return QString::number(double(length.hundredthsOfInch) / 100, 'f', 2); }

} // namespace

// For example, 2480 pixels at 300 dpi are 2099.7 tenths of a millimetre, rounded to 2100 and shown
// as 210.0 mm, and 826.7 hundredths of an inch, shown as 8.27 in.
QString PrintSizeText(int width, int height, int dpiX, int dpiY)
{
    const std::optional<PaperLength> across = PaperLengthOf(width, dpiX);
    const std::optional<PaperLength> down = PaperLengthOf(height, dpiY);
    if (!across || !down)
        return QString();
    return QStringLiteral("Printed size: %1 x %2 mm (%3 x %4 in)")
        .arg(Millimetres(*across), Millimetres(*down), Inches(*across), Inches(*down));
}

} // namespace printing

TForm_Print::TForm_Print(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("Form_Print"));
    setWindowTitle(QStringLiteral("Form_Print"));
    setFixedSize(511, 315);
    QFont designed = font();
    // The controls below have fixed pixel bounds, so the font is sized in pixels as well; a size
    // in points would vary with the screen's resolution and could outgrow them.
    designed.setPixelSize(11);
    setFont(designed);

    // Children paint in creation order: the page rectangle under the thumbnail.
    Shape1 = new platform::TShape(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setAccessibleName(QStringLiteral("Page preview"));
    Shape1->SetBounds(3, 3, 310, 310);
    Shape1->SetPen(Qt::NoPen);
    Shape1->SetBrush(QBrush(Qt::white, Qt::SolidPattern));

    Image1 = new platform::TImage(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->SetBounds(104, 88, 105, 105);
    Image1->SetStretch(true);
    Image1->SetCenter(true);

    RadioGroup_Size = new platform::TRadioGroup(this);
    RadioGroup_Size->setObjectName(QStringLiteral("RadioGroup_Size"));
    RadioGroup_Size->setAccessibleName(QStringLiteral("Scale"));
    RadioGroup_Size->SetBounds(320, 0, 185, 145);
    // The order matters: the index less 2 is the power of two applied to the thumbnail, from -2
    // for "1/4" through 0 for "1" to 2 for "4".
    RadioGroup_Size->SetItems({"1/4", "1/2", "1", "2", "4"});
    RadioGroup_Size->SetItemIndex(2);
    connect(RadioGroup_Size, &platform::TRadioGroup::Click, this,
        [this] { platform::Guarded([this] { RadioGroup_SizeClick(RadioGroup_Size); }); });

    BitBtn1 = new platform::TBitBtn(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->SetBounds(336, 160, 75, 25);
    BitBtn1->SetKind(platform::TBitBtnKind::bkOK);
    BitBtn1->setAutoDefault(true);
    BitBtn1->setDefault(true);

    BitBtn2 = new platform::TBitBtn(this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->SetBounds(424, 160, 75, 25);
    BitBtn2->SetKind(platform::TBitBtnKind::bkCancel);
    BitBtn2->setAutoDefault(true);

    // Tab order: OK, Cancel, then the scales.
    Label_PrintSize = new QLabel(this);
    Label_PrintSize->setObjectName(QStringLiteral("Label_PrintSize"));
    Label_PrintSize->setGeometry(320, 195, 185, 32);
    Label_PrintSize->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label_PrintSize->setWordWrap(true);

    setTabOrder(BitBtn1, BitBtn2);
    QWidget* previous = BitBtn2;
    // Each call only places its second widget after its first, so the chain has to be carried
    // along through previous.
    for (int i = 0; i < RadioGroup_Size->Items().size(); ++i) {
        setTabOrder(previous, RadioGroup_Size->Button(i));
        previous = RadioGroup_Size->Button(i);
    }
    BitBtn1->setFocus();
}

// Only stores the sizes; the preview takes them up when FormShow next runs.
void TForm_Print::SetPrintLayout(int pageWidth, int pageHeight, int printWidth, int printHeight)
{
    FPageWidth = pageWidth;
    FPageHeight = pageHeight;
    FPrintWidth = printWidth;
    FPrintHeight = printHeight;
}

void TForm_Print::SetPrinterResolution(int dpiX, int dpiY)
{
    FDpiX = dpiX;
    FDpiY = dpiY;
}

// The page rectangle has to be set first, since the thumbnail is fitted to it, and the label comes
// last because it reads the bounds of both.
void TForm_Print::FormShow(QObject*)
{
    RadioGroup_Size->SetItemIndex(2);
    const printing::Rect page = printing::PageRect(FPageWidth, FPageHeight);
    Shape1->SetBounds(page.left(), page.top(), page.width(), page.height());
    const printing::Size thumbnail = printing::ThumbnailSize(FPageWidth, FPageHeight, FPrintWidth, FPrintHeight, page.size());
    const printing::Point at = printing::CentreOn(thumbnail, page);
    Image1->SetBounds(at.x(), at.y(), thumbnail.width(), thumbnail.height());
    // The size at scale "1" is kept because every click scales from it. Scaling the current
    // thumbnail instead would add up rounding losses: 105 quartered is 26, and four times that is
    // only 104.
    FBaseWidth = thumbnail.width();
    FBaseHeight = thumbnail.height();
    for (int i = 0; i < RadioGroup_Size->Items().size(); ++i)
        RadioGroup_Size->SetItemEnabled(i, printing::ScaleAccepted(thumbnail, i - 2, page.size()));
    ShowPrintSize();
}

void TForm_Print::RadioGroup_SizeClick(QObject*)
{
    const printing::Rect page(Shape1->Left(), Shape1->Top(), Shape1->Width(), Shape1->Height());
    const auto size = printing::ScaledSize(printing::Size(FBaseWidth, FBaseHeight), RadioGroup_Size->ItemIndex() - 2, page.size());
    // A scale that does not fit leaves the thumbnail and the label as they were, so the two still
    // agree.
    if (!size)
        return;
    const printing::Point at = printing::CentreOn(*size, page);
    Image1->SetBounds(at.x(), at.y(), size->width(), size->height());
    ShowPrintSize();
}

void TForm_Print::ShowPrintSize()
{
    int width = 0, height = 0;
    GetPrintSize(width, height);
    Label_PrintSize->setText(printing::PrintSizeText(width, height, FDpiX, FDpiY));
}

// The result is as coarse as the preview. With a rectangle 300 wide for a page of 4800, one
// preview pixel stands for 16 printer pixels, and a thumbnail 105 wide reads back as 1680.
void TForm_Print::GetPrintSize(int& width, int& height) const
{
    const printing::Size size = printing::ReadBack(printing::Size(Image1->Width(), Image1->Height()), FPageWidth, FPageHeight,
        printing::Size(Shape1->Width(), Shape1->Height()));
    width = size.width();
    height = size.height();
}

int TForm_Print::ShowModal()
{
    // Whatever else exec returns, including QDialog's own 0 for a rejected dialog, becomes
    // mrCancel, so callers have two results to handle.
    return exec() == platform::mrOk ? platform::mrOk : platform::mrCancel;
}

void TForm_Print::ShowModeless()
{
    // Qt applies a change of modality only to a hidden window, so this has to come before show.
    // The result is cleared because the dialog is reused and would still hold the last one.
    setWindowModality(Qt::ApplicationModal);
    setResult(0);
    show();
}

void TForm_Print::setVisible(bool visible)
{
    // Opens at the centre of the primary screen the first time, later where it was left; its
    // title bar starts inside the screen's available area even where the screen is small.
    if (visible && !isVisible() && !testAttribute(Qt::WA_Moved)) {
        create(); // the frame's size is known once the window exists, where the platform tells it
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize outer = frameGeometry().size();
            const QRect centred(platform::ScreenCentrePosition(screen->geometry().size(), outer), outer);
            move(platform::KeepInside(centred, screen->availableGeometry()).topLeft());
        }
    }
    QDialog::setVisible(visible);
}

// QDialog's own version would finish with 0. Esc and the close box come through here too, so
// finished() carries mrCancel for them as well.
void TForm_Print::reject()
{
    done(platform::mrCancel);
}

void TForm_Print::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Laying out again then would throw away the scale the user had chosen.
    if (!event->spontaneous())
        platform::Guarded([this] { FormShow(this); });
    QDialog::showEvent(event);
}
