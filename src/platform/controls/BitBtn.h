#pragma once

#include <QPushButton>

namespace platform {

// Modal results: what a dialog's modal showing returns.
enum TModalResult { mrNone = 0,
    mrOk = 1,
    mrCancel = 2 };

enum class TBitBtnKind { bkCustom,
    bkOK,
    bkCancel };

// A push button with a glyph. A click on a button with a modal result closes its dialog with
// that result.
class TBitBtn : public QPushButton {
    Q_OBJECT
public:
    explicit TBitBtn(QWidget* parent = nullptr);

    TBitBtnKind Kind() const { return kind_; }
    // OK: caption "OK", a green check mark, result mrOk. Cancel: "Cancel", a red cross, mrCancel.
    void SetKind(TBitBtnKind kind);

    int ModalResult() const { return modalResult_; }
    void SetModalResult(int result) { modalResult_ = result; }

    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }

private:
    void Clicked();

    TBitBtnKind kind_ = TBitBtnKind::bkCustom;
    int modalResult_ = mrNone;
};

} // namespace platform
