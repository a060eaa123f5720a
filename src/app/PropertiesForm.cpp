/*
 * Shows what is known about one picture file in a window of read-only fields. ShowFile fills in at
 * once what the path and the file system tell, clears the rest and asks a decoder client for the
 * picture's facts; DecoderFactsFound fills the remaining fields when the answer comes. The number
 * in request_ ties the two together, so only the answer to the latest request is shown. The small
 * functions at the top turn raw facts into text, with a dash for what is not known.
 */
#include "app/PropertiesForm.h"

#include "platform/decoding/PictureLoader.h"
#include "platform/errors/ErrorReport.h"
#include "platform/picture/PictureKind.h"

#include <QDateTime>
#include <QFile>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QShortcut>

#include <cmath>
#include <sys/stat.h>

namespace {

// Shown where the picture or its file does not tell.
const QString kMissing = QStringLiteral("\u2014");

// Reads up to the terminating zero, so the field must have one.
QString Text(const char* field) { return QString::fromUtf8(field); }

// Divides without a check: callers rule out a zero denominator first.
double Value(const protocol::Rational& value) { return double(value.numerator) / double(value.denominator); }

QString Size(qint64 bytes)
{
    const QString exact = QStringLiteral("%1 bytes").arg(QLocale::c().toString(bytes));
    // Below 1024 the rounded form would only repeat the exact one. From there on both are shown:
    // 1536 gives "1536 bytes (1.50 KiB)".
    return bytes < 1024 ? exact : QStringLiteral("%1 (%2)").arg(exact, QLocale::c().formattedDataSize(bytes));
}

// "1/250 s" below a second, "2.5 s" from one on.
QString Exposure(const protocol::Rational& time)
{
    // A zero numerator is ruled out as well, because the seconds are themselves a divisor below.
    if (time.denominator == 0 || time.numerator == 0)
        return kMissing;
    const double seconds = Value(time);
    // For 10/2500 the seconds are 0.004, and 1 / 0.004 rounds to 250: "1/250 s", whatever terms
    // the fraction came in.
    if (seconds < 1)
        return QStringLiteral("1/%1 s").arg(QString::number(std::round(1 / seconds), 'f', 0));
    return QStringLiteral("%1 s").arg(QString::number(seconds, 'g', 3));
}

// Puts the value into the pattern with up to four significant digits and no trailing zeros: 28/10
// with "f/%1" gives "f/2.8", and 500/10 with "%1 mm" gives "50 mm".
QString Scaled(const protocol::Rational& value, const QString& pattern)
{
    if (value.denominator == 0 || value.numerator == 0)
        return kMissing;
    return pattern.arg(QString::number(Value(value), 'g', 4));
}

// Degrees to six places (about 10 cm), with their hemisphere.
QString Position(const protocol::Facts& facts)
{
    // The flag decides, not the numbers, since zero is a valid latitude and longitude.
    if (!facts.located)
        return kMissing;
    // The sign becomes the letter, so a latitude of -33.5 reads "33.500000° S".
    return QStringLiteral("%1\u00B0 %2, %3\u00B0 %4")
        .arg(QString::number(std::fabs(facts.latitude), 'f', 6), facts.latitude < 0 ? u"S" : u"N",
            QString::number(std::fabs(facts.longitude), 'f', 6), facts.longitude < 0 ? u"W" : u"E");
}

// EXIF writes "2024:05:17 14:03:22": the date's colons become dashes.
QString Taken(const char* field)
{
    QString taken = Text(field);
    // The length test comes first, so that places 4 and 7 exist. The colons of the time stay,
    // giving "2024-05-17 14:03:22"; text of another shape is passed on unchanged.
    if (taken.size() >= 10 && taken[4] == u':' && taken[7] == u':') {
        taken[4] = u'-';
        taken[7] = u'-';
    }
    return taken;
}

QString OrMissing(const QString& text) { return text.isEmpty() ? kMissing : text; }

} // namespace

// The decoder is only remembered here; its client is made when the first file is shown. Qt::Window
// makes this a window of its own although it has a parent.
TForm_Properties::TForm_Properties(QWidget* parent, const QString& decoder)
    : QWidget(parent, Qt::Window), program_(decoder)
{
    setObjectName(QStringLiteral("Form_Properties"));
    setWindowTitle(QStringLiteral("Properties"));
    auto* layout = new QFormLayout(this);
    // Adds one labelled row and returns its edit. A read-only line edit still lets the user select
    // and copy the text. The label's colon is left out of the accessible name.
    const auto field = [this, layout](const char* name, const QString& label) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setReadOnly(true);
        edit->setFrame(false);
        edit->setAccessibleName(label);
        edit->setMinimumWidth(320);
        auto* text = new QLabel(label + u':', this);
        text->setBuddy(edit);
        layout->addRow(text, edit);
        return edit;
    };
    Edit_Name = field("Edit_Name", QStringLiteral("Name"));
    Edit_Folder = field("Edit_Folder", QStringLiteral("Folder"));
    Edit_Size = field("Edit_Size", QStringLiteral("Size"));
    Edit_Modified = field("Edit_Modified", QStringLiteral("Modified"));
    Edit_Format = field("Edit_Format", QStringLiteral("Format"));
    Edit_Pixels = field("Edit_Pixels", QStringLiteral("Pixels"));
    Edit_Profile = field("Edit_Profile", QStringLiteral("Colour profile"));
    Edit_Taken = field("Edit_Taken", QStringLiteral("Date taken"));
    Edit_Make = field("Edit_Make", QStringLiteral("Camera make"));
    Edit_Model = field("Edit_Model", QStringLiteral("Camera model"));
    Edit_Lens = field("Edit_Lens", QStringLiteral("Lens"));
    Edit_Exposure = field("Edit_Exposure", QStringLiteral("Exposure time"));
    Edit_Aperture = field("Edit_Aperture", QStringLiteral("Aperture"));
    Edit_Iso = field("Edit_Iso", QStringLiteral("ISO"));
    Edit_FocalLength = field("Edit_FocalLength", QStringLiteral("Focal length"));
    Edit_Position = field("Edit_Position", QStringLiteral("GPS position"));
    Shortcut_Close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    Shortcut_Close->setObjectName(QStringLiteral("Shortcut_Close"));
    connect(Shortcut_Close, &QShortcut::activated, this, &QWidget::close);
}

TForm_Properties::~TForm_Properties() = default;

// May be called again for another file while an answer is still awaited: the new request number
// makes the old answer void.
void TForm_Properties::ShowFile(const QByteArray& nativePath)
{
    path_ = nativePath;
    const qsizetype slash = nativePath.lastIndexOf('/');
    Edit_Name->setText(QFile::decodeName(nativePath.mid(slash + 1)));
    // "/a/b.jpg" gives the folder "/a". In "/b.jpg" the slash is at 0 and the part before it is
    // empty, so the root is named outright. Without a slash the whole path is the name and the
    // folder is unknown.
    Edit_Folder->setText(slash < 0 ? kMissing : QFile::decodeName(slash == 0 ? QByteArray("/") : nativePath.left(slash)));
    struct stat info {};
    // For a symbolic link, stat tells the size and time of the file it points to. The time is
    // shown in local time.
    if (::stat(nativePath.constData(), &info) == 0) {
        Edit_Size->setText(Size(info.st_size));
        Edit_Modified->setText(QDateTime::fromSecsSinceEpoch(info.st_mtim.tv_sec).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    } else {
        Edit_Size->setText(kMissing);
        Edit_Modified->setText(kMissing);
    }
    // Emptied so that the previous picture's facts do not stand beside the new name. Blank means
    // the answer is awaited, a dash that there is nothing to tell.
    for (QLineEdit* edit : {Edit_Format, Edit_Pixels, Edit_Profile, Edit_Taken, Edit_Make, Edit_Model, Edit_Lens,
             Edit_Exposure, Edit_Aperture, Edit_Iso, Edit_FocalLength, Edit_Position})
        edit->clear();
    // The client is made and connected once and then reused; connecting at each call would handle
    // an answer several times.
    if (!decoder_) {
        decoder_ = std::make_unique<platform::decoding::DecoderClient>(program_);
        connect(decoder_.get(), &platform::decoding::DecoderClient::FactsFound, this,
            [this](int request, const platform::decoding::FactsResult& result) {
                // An error thrown while the fields are filled is dealt with here and does not pass
                // through Qt's signal delivery.
                platform::Guarded([&] { DecoderFactsFound(decoder_.get(), request, result); });
            });
    }
    request_ = decoder_->Facts(nativePath, platform::decoding::FormatOf(platform::KindOfFile(nativePath)));
}

void TForm_Properties::DecoderFactsFound(QObject* /*Sender*/, int Request, const platform::decoding::FactsResult& Result)
{
    // If file A was request 5 and file B is request 6, a late answer 5 is dropped without
    // FactsShown, and B's fields stay as they are.
    if (Request != request_)
        return;
    const protocol::Facts& facts = Result.facts;
    if (Result.error != platform::decoding::DecodeError::None) {
        // The file's own facts stand; the picture's say why they are missing.
        Edit_Format->setText(Result.message);
        for (QLineEdit* edit : {Edit_Pixels, Edit_Profile, Edit_Taken, Edit_Make, Edit_Model, Edit_Lens,
                 Edit_Exposure, Edit_Aperture, Edit_Iso, Edit_FocalLength, Edit_Position})
            edit->setText(kMissing);
        emit FactsShown();
        return;
    }
    Edit_Format->setText(OrMissing(Text(facts.format)));
    // A width of 0 means the size is not known.
    Edit_Pixels->setText(facts.width > 0 ? QStringLiteral("%1 \u00D7 %2").arg(facts.width).arg(facts.height) : kMissing);
    // An untagged picture has no profile of its own: it is shown as sRGB.
    Edit_Profile->setText(!facts.tagged ? QStringLiteral("none (shown as sRGB)")
                                        : OrMissing(Text(facts.profile)));
    // Taken leaves an empty date empty, which then becomes the dash.
    Edit_Taken->setText(OrMissing(Taken(facts.taken)));
    Edit_Make->setText(OrMissing(Text(facts.make)));
    Edit_Model->setText(OrMissing(Text(facts.model)));
    Edit_Lens->setText(OrMissing(Text(facts.lens)));
    Edit_Exposure->setText(Exposure(facts.exposure));
    Edit_Aperture->setText(Scaled(facts.fNumber, QStringLiteral("f/%1")));
    Edit_Iso->setText(facts.iso ? QString::number(facts.iso) : kMissing);
    Edit_FocalLength->setText(Scaled(facts.focalLength, QStringLiteral("%1 mm")));
    Edit_Position->setText(Position(facts));
    emit FactsShown();
}
