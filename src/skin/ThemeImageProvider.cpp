/*
 * Resolves image ids to file paths and delivers the loaded images to QML. The constructor fills
 * one hash from a static table and then adds two logo paths taken from the settings. After that,
 * requestImage only reads the hash: it splits the request into a name and options, looks up the
 * path, loads the file and tints the result if asked. A step that fails ends the request with a
 * null image and leaves the caller's size unwritten.
 */
#include "skin/ThemeImageProvider.h"

#include "skin/ImageRequest.h"
#include "skin/IxoColor.h"
#include "os/file/Settings.h"

#include <QColor>
#include <QFile>

namespace sw::application
{

namespace
{
// Holds bare pointers to string literals, so the table can be constexpr; the QString copies are
// made when a provider is constructed.
struct Entry
{
    const char* id;
    const char* path;
};

// "menuiconHideTitleBar" and "menuiconHideTitlebar" are two ids of one image.
constexpr Entry kEntries[] = {
    {"buttonBackground", ":/data/themes/default/button_push_background.png"},
    {"buttonBackgroundHilight", ":/data/themes/default/button_push_hilight.png"},
    {"buttonUpBackground", ":/data/themes/default/button_toggle_background_inactive.png"},
    {"buttonDownBackground", ":/data/themes/default/button_toggle_background_active.png"},
    {"buttonCloseSmall", ":/data/themes/default/button_close_small.png"},
    {"buttonCloseSmallInverted", ":/data/themes/default/button_close_small_black.png"},
    {"midiAssignmentDelete", ":/data/themes/default/midi_assignment_delete.png"},
    {"midiLearnClearButtonBackground", ":/data/themes/default/button_midilearn_clear.png"},
    {"midiLearnLearnButtonBackground", ":/data/themes/default/button_midilearn_learn.png"},
    {"midiLearnSetButtonBackground", ":/data/themes/default/button_midilearn_set.png"},
    {"buttonMidiOut", ":/data/materials/textures/skin/button_midi_out.png"},
    {"cueSelectorButton", ":/data/materials/textures/skin/button_cueselector.png"},
    {"folderIcon", ":/data/materials/textures/skin/folder_placeholder.png"},
    {"timelineEffectEnabledIcon", ":/data/materials/textures/skin/icon_hide.png"},
    {"arrowRightActive", ":/data/materials/textures/skin/arrowright_active.png"},
    {"arrowDownActive", ":/data/materials/textures/skin/arrowdown_active.png"},
    {"arrowRightActiveInverted", ":/data/materials/textures/skin/arrowright_active_black.png"},
    {"arrowDownActiveInverted", ":/data/materials/textures/skin/arrowdown_active_black.png"},
    {"radioButtonSelectedItem", ":/data/materials/textures/skin/buttongfx_radiobutton.png"},
    {"checkboxTickMark", ":/data/materials/textures/skin/buttongfx_radiobutton.png"},
    {"checkboxTickMarkLight", ":/data/materials/textures/skin/buttongfx_radiobutton_light.png"},
    {"menuiconControl", ":/data/themes/default/menuicon_control.png"},
    {"menuiconOutput", ":/data/themes/default/menuicon_output.png"},
    {"menuiconOptions", ":/data/themes/default/menuicon_options.png"},
    {"menuiconPitchBpmOverlay", ":/data/themes/default/menuicon_hud.png"},
    {"menuiconSaveTimeline", ":/data/themes/default/menuicon_save.png"},
    {"menuiconClose", ":/data/themes/default/menuicon_close.png"},
    {"menuiconHideTitleBar", ":/data/themes/default/menuicon_hidetitlebar.png"},
    {"menuiconAbout", ":/data/themes/default/menuicon_about.png"},
    {"menuiconHideTitlebar", ":/data/themes/default/menuicon_hidetitlebar.png"},
    {"menuiconHidePreview", ":/data/themes/default/menuicon_hidepreview.png"},
    {"menuiconManageFolders", ":/data/themes/default/menuicon_managefolders.png"},
    {"menuiconManual", ":/data/themes/default/menuicon_manual.png"},
    {"menuiconSave", ":/data/themes/default/menuicon_save.png"},
    {"menuiconShowTitlebar", ":/data/themes/default/menuicon_showtitlebar.png"},
    {"menuiconAddEffects", ":/data/themes/default/menuicon_options.png"},
    {"menuiconInitialSetup", ":/data/themes/default/menuicon_options.png"},
    {"infinity", ":/data/themes/default/infinity.png"},
};
} // namespace

ThemeImageProvider::ThemeImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
    // insert() replaces the value of a key that is already there, so if two rows had the same id,
    // the later one would win silently. Ids that differ only in case are separate keys.
    for (const Entry& entry : kEntries)
        paths_.insert(QString::fromLatin1(entry.id), QString::fromLatin1(entry.path));
    const os::file::Settings settings;
    // The second argument is the fallback path. The path is stored as it comes; whether the file
    // exists is tested at each request, so a wrong setting shows up as a null logo image, not as
    // an error here.
    paths_.insert(QStringLiteral("logoAboutWindow"),
                  settings
                      .value(QStringLiteral("appconfiguration/logo_aboutwindow"),
                             QStringLiteral(":/data/config/images/logo_aboutwindow.png"))
                      .toString());
    paths_.insert(QStringLiteral("logoTopBar"), settings
                                                    .value(QStringLiteral("appconfiguration/logo_topbar"),
                                                           QStringLiteral(":/data/config/images/logo_topbar.png"))
                                                    .toString());
}

// For "folderIcon?colorize=red" the name "folderIcon" leads to folder_placeholder.png, the option
// supplies the colour red, and the tinted image is returned. For plain "folderIcon" the options
// are empty and the image is returned as loaded.
QImage ThemeImageProvider::requestImage(const QString& id, QSize* size, const QSize& /*requestedSize*/)
{
    const ImageRequest request = ImageRequest::parse(id);
    const auto found = paths_.constFind(request.name);
    // constFind on an unknown name just gives constEnd, so looking up first does no harm, but
    // `found` may be dereferenced only after this test.
    if (id.isEmpty() || found == paths_.constEnd())
        return {};
    const QString& path = found.value();
    if (!QFile::exists(path))
        return {};
    QImage image;
    // load() also fails for a file that exists but cannot be decoded as an image.
    if (!image.load(path))
        return {};
    if (!request.options.isEmpty()) {
        const auto colorize = request.options.constFind(QStringLiteral("colorize"));
        // Options without "colorize" fail the whole request instead of falling back to the plain
        // image, so a misspelt option shows as a missing image.
        if (colorize == request.options.constEnd())
            return {};
        QColor color;
        color.setNamedColor(colorize.value());
        image = sw::tools::IxoColor(color).colorizeImage(image);
    }
    // Taken after the tinting, so it describes the very image that is returned. The image is never
    // scaled here; fitting it to an item is left to QML.
    if (size != nullptr)
        *size = image.size();
    return image;
}

} // namespace sw::application
