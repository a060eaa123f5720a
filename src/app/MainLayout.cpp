/*
 * Creates the main window's controls, stores their pointers in the form, and links and places
 * them. The steps run in the order of their needs: a parent comes before its children, the
 * navigation controls are linked once all three exist, and the shortcuts follow the widgets they
 * are bound to. Work the first paint can do without, such as drawing the button images, is handed
 * over to run after it. Key sequences and the buttons' shortcut hints come from the key table, so
 * a changed key needs no change here.
 */
#include "app/MainLayout.h"

#include "app/Artwork.h"
#include "app/Keys.h"
#include "platform/controls/FirstPaint.h"
#include "app/main.h"
#include "platform/controls/Align.h"
#include "platform/navigation/DirectoryListBox.h"
#include "platform/navigation/DriveComboBox.h"
#include "platform/navigation/FileListBox.h"
#include "platform/controls/Image.h"
#include "platform/controls/ImageList.h"
#include "platform/controls/Panel.h"
#include "platform/controls/Splitter.h"
#include "platform/controls/ToolBar.h"
#include "platform/picture/PictureKind.h"

#include <QFont>
#include <QFontDatabase>
#include <QKeySequence>
#include <QPixmap>
#include <QShortcut>

namespace {

using namespace platform;

// Returns the control with its own type, so creating, naming and storing it fit in one expression.
// The object name is what findChild looks for.
template <class Control>
Control* Named(Control* control, const char* name)
{
    control->setObjectName(QLatin1String(name));
    return control;
}

// Only the width is set, to 8; the height stays what the new button already has.
TToolButton* Separator(QWidget* parent, const char* name)
{
    auto* separator = Named(new TToolButton(parent), name);
    separator->SetStyle(TToolButtonStyle::tbsSeparator);
    separator->resize(8, separator->height());
    return separator;
}

// A command button: its hint is also its name for assistive technology (the button shows no
// text); the tooltip adds the shortcut, which works while the button is enabled.
TToolButton* Button(QWidget* parent, const char* name, int imageIndex, const QString& hint, app::Command command)
{
    auto* button = Named(new TToolButton(parent), name);
    button->SetImageIndex(imageIndex);
    button->setToolTip(app::HintWithShortcut(hint, command));
    button->setAccessibleName(hint);
    // A button takes a single sequence, so only the first key of the command's row would work
    // here; the rows of the three button commands have one key each.
    button->setShortcut(app::ShortcutOf(command));
    return button;
}

} // namespace

// Reads the size from the picture the view holds at the time of the call, so the view must have
// its new picture first. A picture of 640 by 480 is described as "640 x 480".
void DescribeView(platform::TImage& view, const QString& fileName)
{
    // Returns before the picture is read, and clears the description so that the size of an
    // earlier picture does not stay behind.
    if (fileName.isEmpty()) {
        view.setAccessibleName(QStringLiteral("No picture"));
        view.setAccessibleDescription({});
        return;
    }
    view.setAccessibleName(fileName);
    view.setAccessibleDescription(
        QStringLiteral("%1 x %2").arg(view.Picture()->Width()).arg(view.Picture()->Height()));
}

// Expects a form whose arranger already exists, since the controls are added to it on the way. The
// pointers stored in the form are valid only from the step that creates each control.
void BuildMainWindow(TForm_Glimora& form)
{
    form.setObjectName(QStringLiteral("Form_Glimora"));
    form.setWindowTitle(QStringLiteral("Glimora"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Keeps the system's font family and changes only its size; child widgets without a font of
    // their own inherit it.
    font.setPointSize(8);
    form.setFont(font);
    form.resize(799, 568);
    form.SetScreenCenter(true);

    // The tool buttons' images are drawn once the window has first been painted.
    form.ImageList1 = Named(new TImageList(32, 32, &form), "ImageList1");

    form.ToolBar1 = Named(new TToolBar(&form), "ToolBar1");
    form.ToolBar1->resize(799, 44);
    form.ToolBar1->SetButtonSize(40, 39);
    // The list is still empty here; the buttons refer to their images by index, and the images are
    // added after the first paint.
    form.ToolBar1->SetImages(form.ImageList1);
    form.Arranger()->Add(form.ToolBar1, TAlign::alTop);

    form.DriveComboBox1 = Named(new TDriveComboBox(form.ToolBar1), "DriveComboBox1");
    form.DriveComboBox1->resize(145, 19);
    form.ToolBar1->AddControl(form.DriveComboBox1);
    form.ToolButton4 = Separator(form.ToolBar1, "ToolButton4");
    form.ToolBar1->AddControl(form.ToolButton4);
    form.ToolButton_PrintSetup = Button(form.ToolBar1, "ToolButton_PrintSetup", 0, QStringLiteral("Printer setup"),
        app::Command::PrintSetup);
    form.ToolBar1->AddControl(form.ToolButton_PrintSetup);
    form.ToolButton2 = Separator(form.ToolBar1, "ToolButton2");
    form.ToolBar1->AddControl(form.ToolButton2);
    form.ToolButton_Print = Button(form.ToolBar1, "ToolButton_Print", 1, QStringLiteral("Print"), app::Command::Print);
    form.ToolBar1->AddControl(form.ToolButton_Print);
    form.ToolButton1 = Separator(form.ToolBar1, "ToolButton1");
    form.ToolBar1->AddControl(form.ToolButton1);
    form.ToolButton3 = Button(form.ToolBar1, "ToolButton3", 2, QStringLiteral("Exit"), app::Command::Exit);
    form.ToolBar1->AddControl(form.ToolButton3);

    form.Panel1 = Named(new TPanel(&form), "Panel1");
    form.Panel1->SetBevels(TBevelCut::bvRaised, TBevelCut::bvNone, 1);
    form.Panel1->resize(185, 524);
    // The panel has an arranger of its own, so its lists and splitter are laid out inside the
    // panel, while the form's arranger places the panel as a whole.
    auto* navigation = new TAlignArranger(form.Panel1);
    form.Arranger()->Add(form.Panel1, TAlign::alLeft);

    form.DirectoryListBox1 = Named(new TDirectoryListBox(form.Panel1), "DirectoryListBox1");
    // The width of 183 is the panel's 185 less one pixel of bevel on either side.
    form.DirectoryListBox1->resize(183, 104);
    navigation->Add(form.DirectoryListBox1, TAlign::alTop);
    form.Splitter1 = Named(new TSplitter(form.Panel1), "Splitter1");
    form.Splitter1->SetBeveled(true);
    form.Splitter1->resize(183, 8);
    navigation->Add(form.Splitter1, TAlign::alTop);
    form.FileListBox1 = Named(new TFileListBox(form.Panel1), "FileListBox1");
    form.FileListBox1->SetMask(platform::ShownPicturesMask());
    navigation->Add(form.FileListBox1, TAlign::alClient);

    // Linked only now that all three exist: the drive selector knows the folder list, and the
    // folder list knows both the selector and the file list. The link between selector and folder
    // list goes both ways.
    form.DriveComboBox1->SetDirList(form.DirectoryListBox1);
    form.DirectoryListBox1->SetDriveCombo(form.DriveComboBox1);
    form.DirectoryListBox1->SetFileList(form.FileListBox1);

    form.Bevel1 = Named(new TPanel(&form), "Bevel1");
    form.Bevel1->SetBevels(TBevelCut::bvRaised, TBevelCut::bvLowered, 1);
    form.Arranger()->Add(form.Bevel1, TAlign::alClient);

    form.Image1 = Named(new TImage(form.Bevel1), "Image1");
    form.Image1->SetStretch(true);
    form.Image1->SetCenter(true);
    form.Image1->SetIncrementalDisplay(true);
    form.Image1->SetAutoSize(false);
    form.Image1->SetBounds(128, 96, 225, 185);

    // Assistive technology meets the focusable inner control of each navigation control.
    form.DriveComboBox1->focusProxy()->setAccessibleName(QStringLiteral("Drives"));
    form.DirectoryListBox1->focusProxy()->setAccessibleName(QStringLiteral("Folders"));
    form.FileListBox1->focusProxy()->setAccessibleName(QStringLiteral("Pictures"));
    DescribeView(*form.Image1, {});

    form.Shortcut_Refresh = Named(new QShortcut(app::ShortcutOf(app::Command::Refresh), &form), "Shortcut_Refresh");
    // The picture view takes the focus by a click or Tab, after the file list, so a copy or a
    // zoom key can follow a look.
    form.Image1->setFocusPolicy(Qt::StrongFocus);
    // Makes a shortcut that answers to all the keys of the command's row, so ZoomIn gets both
    // Ctrl++ and Ctrl+=. The scope is the shortcut's parent and also decides its reach.
    const auto shortcut = [&form](app::Command command, QWidget* scope, const char* name) {
        auto* made = Named(new QShortcut(scope), name);
        made->setKeys(app::ShortcutsOf(command));
        // A shortcut on the form keeps Qt's default and works throughout the window. One on
        // another widget works only while that very widget has the focus.
        if (scope != &form)
            made->setContext(Qt::WidgetShortcut);
        return made;
    };
    // Copy has two shortcuts with the same key. They do not clash because each is limited to its
    // own widget; if both were window-wide, Qt would find the key ambiguous and activate neither
    // normally. The list's one sits on the focus proxy, since that is the widget with the focus.
    form.Shortcut_CopyFromList = shortcut(app::Command::Copy, form.FileListBox1->focusProxy(), "Shortcut_CopyFromList");
    form.Shortcut_CopyFromView = shortcut(app::Command::Copy, form.Image1, "Shortcut_CopyFromView");
    form.Shortcut_Keys = shortcut(app::Command::Keys, &form, "Shortcut_Keys");
    form.Shortcut_Properties = shortcut(app::Command::Properties, &form, "Shortcut_Properties");
    form.Shortcut_ZoomIn = shortcut(app::Command::ZoomIn, &form, "Shortcut_ZoomIn");
    form.Shortcut_ZoomOut = shortcut(app::Command::ZoomOut, &form, "Shortcut_ZoomOut");
    form.Shortcut_ZoomFit = shortcut(app::Command::ZoomFit, &form, "Shortcut_ZoomFit");
    form.Shortcut_ZoomOneToOne = shortcut(app::Command::ZoomOneToOne, &form, "Shortcut_ZoomOneToOne");
    form.Shortcut_KeepZoom = shortcut(app::Command::KeepZoom, &form, "Shortcut_KeepZoom");
    form.Shortcut_TurnClockwise = shortcut(app::Command::TurnClockwise, &form, "Shortcut_TurnClockwise");
    form.Shortcut_TurnCounterClockwise = shortcut(app::Command::TurnCounterClockwise, &form, "Shortcut_TurnCounterClockwise");
    form.Shortcut_FullScreen = shortcut(app::Command::FullScreen, &form, "Shortcut_FullScreen");
    form.Shortcut_Slideshow = shortcut(app::Command::Slideshow, &form, "Shortcut_Slideshow");
    // Esc and the plain keys of the next four shortcuts, such as the arrows, Space and Home, are
    // also keys a focused list uses. These shortcuts are window-wide, so whether they are enabled
    // decides who gets the key.
    form.Shortcut_Leave = shortcut(app::Command::Leave, &form, "Shortcut_Leave");
    form.Shortcut_Next = shortcut(app::Command::Next, &form, "Shortcut_Next");
    form.Shortcut_Previous = shortcut(app::Command::Previous, &form, "Shortcut_Previous");
    form.Shortcut_First = shortcut(app::Command::First, &form, "Shortcut_First");
    form.Shortcut_Last = shortcut(app::Command::Last, &form, "Shortcut_Last");
    // Plain characters such as + and 1 are bound to the picture view alone, so they stay free for
    // the lists while one of those has the focus.
    form.Shortcut_ViewZoomIn = shortcut(app::Command::ViewZoomIn, form.Image1, "Shortcut_ViewZoomIn");
    form.Shortcut_ViewZoomOut = shortcut(app::Command::ViewZoomOut, form.Image1, "Shortcut_ViewZoomOut");
    form.Shortcut_ViewZoomFit = shortcut(app::Command::ViewZoomFit, form.Image1, "Shortcut_ViewZoomFit");
    form.Shortcut_ViewZoomOneToOne = shortcut(app::Command::ViewZoomOneToOne, form.Image1, "Shortcut_ViewZoomOneToOne");

    // Each call puts the second widget behind the first, so the pairs are given in the order of
    // the chain: drives, folders, files, picture.
    QWidget::setTabOrder(form.DriveComboBox1, form.DirectoryListBox1);
    QWidget::setTabOrder(form.DirectoryListBox1, form.FileListBox1);
    QWidget::setTabOrder(form.FileListBox1, form.Image1);

    platform::AfterFirstPaint(&form, [&form] {
        // The order of these calls fixes the indices the buttons were made with: 0 for printer
        // setup, 1 for print, 2 for exit. An image put in between would shift those after it.
        form.ImageList1->Add(QPixmap::fromImage(artwork::PrinterSetupImage()));
        form.ImageList1->Add(QPixmap::fromImage(artwork::PrintImage()));
        form.ImageList1->Add(QPixmap::fromImage(artwork::ExitImage()));
        // Hands the list over again now that it holds the images.
        form.ToolBar1->SetImages(form.ImageList1);
    });

    // The window's first paint shows its frame, tool bar, panels and picture area; the lists and
    // the drive selector, whose text needs the system's fonts, follow at once. The lists fill
    // as before.
    platform::ShowAfterFirstPaint(&form, {form.DriveComboBox1->findChild<QWidget*>(QStringLiteral("DriveCombo")), form.DirectoryListBox1->findChild<QWidget*>(QStringLiteral("FolderListView")), form.FileListBox1->findChild<QWidget*>(QStringLiteral("FileListView"))});
}
