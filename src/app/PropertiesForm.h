#pragma once

#include "platform/decoding/DecoderClient.h"

#include <QByteArray>
#include <QWidget>

#include <memory>

class QLineEdit;
class QShortcut;

// The properties of the picture on view (Alt+Return): its file's name, folder, size and
// modification time, read here, and what its bytes say (format, size upright, colour profile,
// EXIF fields), asked of a decoder process. A window of its own that does not hold the main
// window; it follows the picture shown. Each field is a read-only line named by its label; a
// field the picture does not tell shows an em dash, and the picture's fields are empty while
// the decoder reads them. Esc closes it.
class TForm_Properties : public QWidget {
    Q_OBJECT
public:
    // decoder: the decoder program (empty: the one beside the program).
    explicit TForm_Properties(QWidget* parent = nullptr, const QString& decoder = {});
    ~TForm_Properties() override;

    // Shows the properties of the file at the native path.
    void ShowFile(const QByteArray& nativePath);
    QByteArray File() const { return path_; }

    QLineEdit* Edit_Name;
    QLineEdit* Edit_Folder;
    QLineEdit* Edit_Size;
    QLineEdit* Edit_Modified;
    QLineEdit* Edit_Format;
    QLineEdit* Edit_Pixels;
    QLineEdit* Edit_Profile;
    QLineEdit* Edit_Taken;
    QLineEdit* Edit_Make;
    QLineEdit* Edit_Model;
    QLineEdit* Edit_Lens;
    QLineEdit* Edit_Exposure;
    QLineEdit* Edit_Aperture;
    QLineEdit* Edit_Iso;
    QLineEdit* Edit_FocalLength;
    QLineEdit* Edit_Position;
    QShortcut* Shortcut_Close; // Esc

    // The decoder answered for the file shown (a late answer for an earlier file is dropped).
    void DecoderFactsFound(QObject* Sender, int Request, const platform::decoding::FactsResult& Result);

signals:
    // The picture's fields are filled (for tests and assistive technology alike).
    void FactsShown();

private:
    std::unique_ptr<platform::decoding::DecoderClient> decoder_; // made at the first file
    QString program_;
    QByteArray path_;
    int request_ = 0;
};
