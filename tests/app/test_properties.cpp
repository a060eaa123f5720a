// Alt+Return's properties window: the facts of the picture on view, each field named for screen
// readers, following the picture shown; Esc closes it.

#include "MainWindowFixture.h"

#include "app/PropertiesForm.h"

#include "../support/ExifWrite.h"
#include "../support/JpegEncode.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kMissing = QStringLiteral("\u2014");

// Writes the whole of bytes to path; the file is closed on return. A failed check leaves only this
// helper, not its caller, but still marks the running test function as failed. In initTestCase
// that keeps the other tests from running.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A 64 x 48 JPEG, with the Exif block put in when one is given. The first six bytes of exif are
// dropped before WithExif gets it, so a block passed here must still have them.
QByteArray Jpeg(const QByteArray& exif = {})
{
    const QByteArray plain = glimora_test::EncodeJpeg(glimora_test::PhotoLikeImage(64, 48), 90);
    return exif.isEmpty() ? plain : glimora_test::WithExif(plain, exif.mid(6));
}

// Sends Alt+Return as a user would from the file list. The window has to be active first, and the
// key goes to the list's focus proxy, the widget that takes the keyboard for it. If activation
// fails, the helper returns without sending the key.
void PressProperties(Window& window)
{
    window.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
    QTest::keyClick(window.form->FileListBox1->focusProxy(), Qt::Key_Return, Qt::AltModifier);
}

// Each field's text by its accessible name, once the decoder has answered.
QMap<QString, QString> Fields(TForm_Properties& form)
{
    // Keyed by accessible name, so a field without one lands under the empty string and spoils the
    // comparison with the expected map. Two fields of the same name would collapse into one entry,
    // the later replacing the earlier.
    QMap<QString, QString> fields;
    for (QLineEdit* edit : form.findChildren<QLineEdit*>()) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(edit);
        fields.insert(accessible ? accessible->text(QAccessible::Name) : QString(), edit->text());
    }
    return fields;
}

} // namespace

// Both tests read the same two pictures, one with camera data and one without, and each opens its
// own main window on their folder.
class TestProperties : public QObject {
    Q_OBJECT

    QTemporaryDir pictures_;

private slots:
    void initTestCase()
    {
        QVERIFY(pictures_.isValid());
        Write(pictures_.filePath(QStringLiteral("camera.jpg")), Jpeg(glimora_test::CameraExif()));
        Write(pictures_.filePath(QStringLiteral("plain.jpg")), Jpeg());
    }

    // The camera's picture shows every field; the next picture selected fills the window anew,
    // with dashes where it tells nothing; Esc closes it and the main window stays.
    void showsThePictureOnView()
    {
        Window window(pictures_.path());
        window.Select(QStringLiteral("camera.jpg"));
        PressProperties(window);
        // The pointer is copied once, so the form has to exist by the time PressProperties
        // returns; the retry below only waits for it to become visible.
        TForm_Properties* form = window.form->Form_Properties;
        QTRY_VERIFY(form && form->isVisible());
        QVERIFY(form->isWindow());
        // Fields reads the texts once without retrying, so the wait for a value out of the Exif
        // data has to come first.
        QTRY_COMPARE(form->Edit_Make->text(), QStringLiteral("Glimora Optics"));
        const QFileInfo file(pictures_.filePath(QStringLiteral("camera.jpg")));
        // Size and date are worked out from the file itself, with the C locale so that the
        // machine's settings don't change the text. Pixels reads 48 x 64 although the JPEG is
        // encoded as 64 x 48: the Exif block turns the picture by a quarter, and the window gives
        // the size as shown.
        const QMap<QString, QString> expected{
            {QStringLiteral("Name"), QStringLiteral("camera.jpg")},
            {QStringLiteral("Folder"), QDir(pictures_.path()).canonicalPath()},
            {QStringLiteral("Size"),
                QStringLiteral("%1 bytes (%2)").arg(QLocale::c().toString(file.size()), QLocale::c().formattedDataSize(file.size()))},
            {QStringLiteral("Modified"), file.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {QStringLiteral("Format"), QStringLiteral("JPEG")},
            {QStringLiteral("Pixels"), QStringLiteral("48 \u00D7 64")},
            {QStringLiteral("Colour profile"), QStringLiteral("none (shown as sRGB)")},
            {QStringLiteral("Date taken"), QStringLiteral("2024-05-17 14:03:22")},
            {QStringLiteral("Camera make"), QStringLiteral("Glimora Optics")},
            {QStringLiteral("Camera model"), QStringLiteral("GX-1 Mark II")},
            {QStringLiteral("Lens"), QStringLiteral("50mm F1.8")},
            {QStringLiteral("Exposure time"), QStringLiteral("1/250 s")},
            {QStringLiteral("Aperture"), QStringLiteral("f/2.8")},
            {QStringLiteral("ISO"), QStringLiteral("400")},
            {QStringLiteral("Focal length"), QStringLiteral("50 mm")},
            {QStringLiteral("GPS position"), QStringLiteral("48.858367\u00B0 N, 2.294500\u00B0 W")},
        };
        QMap<QString, QString> shown = Fields(*form);
        // Both sides are made canonical, so a temporary folder reached through a symbolic link
        // still compares equal.
        shown[QStringLiteral("Folder")] = QDir(shown[QStringLiteral("Folder")]).canonicalPath();
        QCOMPARE(shown, expected);

        window.Select(QStringLiteral("plain.jpg"));
        QTRY_COMPARE(form->Edit_Name->text(), QStringLiteral("plain.jpg"));
        // Name and format are waited for separately; the size and the dashes after them are read
        // once, without a retry.
        QTRY_COMPARE(form->Edit_Format->text(), QStringLiteral("JPEG"));
        QCOMPARE(form->Edit_Pixels->text(), QStringLiteral("64 \u00D7 48"));
        for (QLineEdit* edit : {form->Edit_Taken, form->Edit_Make, form->Edit_Model, form->Edit_Lens,
                 form->Edit_Exposure, form->Edit_Aperture, form->Edit_Iso, form->Edit_FocalLength, form->Edit_Position})
            QCOMPARE(edit->text(), kMissing);

        // Esc goes to the properties window, so that one has to be active now; the main window
        // must outlast it.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        QTest::keyClick(form->Edit_Name, Qt::Key_Escape);
        QTRY_VERIFY(!form->isVisible());
        QVERIFY(window.form->isVisible());
        QCOMPARE(window.reports, QStringList());
    }

    // Without a picture on view the key opens nothing.
    void nothingWithoutAPicture()
    {
        Window window(pictures_.path());
        PressProperties(window);
        // The form is created on demand, so a null pointer shows that the key did not even build
        // it.
        QCOMPARE(window.form->Form_Properties, nullptr);
        QCOMPARE(window.reports, QStringList());
    }
};

QTEST_MAIN(TestProperties)
#include "test_properties.moc"
