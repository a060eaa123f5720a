#pragma once

#include "app/main.h"
#include "platform/errors/ErrorReport.h"
#include "platform/navigation/FileListBox.h"
#include "platform/navigation/DirectoryListBox.h"
#include "platform/controls/Image.h"
#include "platform/controls/Panel.h"
#include "viewer/PictureView.h"

#include <QAbstractItemView>
#include <QtTest>

#include <memory>

inline QString PictureName(int width, int height) { return QStringLiteral("p%1x%2.bmp").arg(width).arg(height); }

// The main window on a folder of pictures, shown, with every error report collected.
struct Window {
    std::unique_ptr<TForm_Glimora> form = std::make_unique<TForm_Glimora>();
    QStringList reports;

    explicit Window(const QString& folder)
    {
        platform::SetErrorSink([this](const QString&, const QString& text) { reports << text; });
        form->DirectoryListBox1->SetDirectory(folder);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // The lists show right after the window's first paint.
        QTRY_VERIFY(form->FileListBox1->findChild<QAbstractItemView*>()->isVisible());
    }
    ~Window() { platform::SetErrorSink({}); }

    viewer::TPictureView* PictureView() const
    {
        return form->findChild<viewer::TPictureView*>(QStringLiteral("PictureView1"));
    }

    // Until the selection's load has ended: its picture shown, fitted and centred, or its
    // failure reported.
    void WaitLoaded()
    {
        QVERIFY(PictureView());
        QTRY_VERIFY_WITH_TIMEOUT(!PictureView()->Loading(), 60000);
    }

    // A real click on the file's row in the file list; returns once its load has ended.
    void Select(const QString& name)
    {
        const int row = static_cast<int>(form->FileListBox1->Items().indexOf(name));
        QVERIFY2(row >= 0, qPrintable(name + " is not listed"));
        SelectRow(row);
    }
    void SelectRow(int row)
    {
        ClickRow(row);
        WaitLoaded();
    }
    // The click alone: a load it starts may still run.
    void ClickRow(int row)
    {
        auto* view = form->FileListBox1->findChild<QAbstractItemView*>();
        QVERIFY(view);
        const QModelIndex index = view->model()->index(row, 0);
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        QCOMPARE(form->FileListBox1->ItemIndex(), row);
    }

    QRect View() const { return form->Image1->geometry(); }

    // Resizes the window so that the picture panel gets the given size.
    void ResizePanel(int width, int height)
    {
        form->resize(185 + width, 44 + height);
        QTRY_COMPARE(form->Bevel1->size(), QSize(width, height));
    }
};
