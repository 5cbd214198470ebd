/*
 * Drives a MappingManager on a real folder and compares three views of it: the objects it returns,
 * the files under data/mappings and data/devices, and the events that its listeners record. Device
 * and mapping names are turned into file names, and listings turn file names back into those
 * names, so several tests follow a name both ways. Objects are created on first request and
 * returned again later; their changes reach the disk through save, saveChanged or shutdown. The
 * fixture owns the manager and two listeners, which lets a test see that one can be left out of an
 * announcement.
 */
#include "DeviceTestSupport.h"

#include "controllers/mapping/ControllerFileNames.h"
#include "controllers/mapping/MappingManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

using namespace os::mapping;
using namespace kestro::test;

namespace
{

using Event = std::tuple<std::string, std::string, std::string>; // kind, device, name

std::string text(const String& s)
{
    return s.c_str();
}

// The byte count is passed along, and the bytes are read as UTF-8, which the names with accented
// letters need.
String str(const std::string& s)
{
    return String::fromUtf8(s.c_str(), s.size());
}

// Events are kept in the order of the calls, with the kind first, so a test can compare the whole
// history including its length.
class RecordingListener : public MappingManagerNotificationIf
{
  public:
    void mappingAdded(const String& device, const String& name) override
    {
        events.emplace_back("added", text(device), text(name));
    }
    void deviceDefinitionAdded(const String& device, const String& name) override
    {
        events.emplace_back("definition", text(device), text(name));
    }
    void mappingRemoved(const String& device, const String& name) override
    {
        events.emplace_back("removed", text(device), text(name));
    }
    std::vector<Event> events;
};

// Carries vendor 1, product 2 and the product string Pad, the values that the listing test expects
// to get back from the collected ids.
const char* const kHidDefinition = R"(<device vid="1" pid="2"><hidproductstring name="Pad"/>
    <hidtranslate><value addr="0" bit="0"/></hidtranslate></device>)";

} // namespace

class MappingManagerTest : public DeviceFolder
{
  protected:
    // The base class is built before the members, so path() can already be used to construct the
    // manager.
    MappingManagerTest()
        : manager(str(path("data")))
    {
        manager.addNotification(&first);
        manager.addNotification(&second);
    }
    // The destructor body runs before any member or the base class is destroyed, so the manager
    // shuts down while its listeners still exist. Tests that call shutdown() themselves make this
    // a repeated call, which has to be harmless.
    ~MappingManagerTest() override { manager.shutdown(); }

    [[nodiscard]] std::string mappingFile(const std::string& file) const { return path("data/mappings/" + file); }
    [[nodiscard]] std::string deviceFile(const std::string& file) const { return path("data/devices/" + file); }
    void put(const std::string& file, const std::string& bytes)
    {
        // A test may place files before the manager has written anything, so the folder may not
        // exist yet.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        writeFileBytes(file, bytes);
    }
    std::vector<std::string> names(const std::string& device)
    {
        std::vector<String> list;
        manager.mappingNames(str(device), list);
        std::vector<std::string> out;
        for (const String& s : list)
            out.push_back(text(s));
        return out;
    }
    std::vector<std::string> devices()
    {
        std::vector<String> list;
        manager.deviceNames(list);
        std::vector<std::string> out;
        for (const String& s : list)
            out.push_back(text(s));
        return out;
    }

    // Members are destroyed in reverse order, so the listeners go before the manager that holds
    // their addresses. That is why shutdown() is called in the destructor body and not left until
    // later.
    MappingManager manager;
    RecordingListener first;
    RecordingListener second;
};

TEST_F(MappingManagerTest, ADeviceNumberDoesNotMatter)
{
    Mapping* numbered = manager.getMapping(String("3- Controller"), String("Live"));
    Mapping* plain = manager.getMapping(String("Controller"), String("Live"));
    EXPECT_EQ(numbered, plain);
    EXPECT_EQ(numbered->deviceName(), String("Controller"));
    EXPECT_EQ(text(numbered->filePath()), mappingFile("Controller_Live_mapping.xml"));
    // A newly created mapping has no changes to save; passing true has the file written all the
    // same.
    EXPECT_TRUE(numbered->save(true));
    EXPECT_TRUE(std::filesystem::exists(mappingFile("Controller_Live_mapping.xml")));
    EXPECT_EQ(text(manager.deviceFilePath(String("Controller"), String("Live"))),
              deviceFile("Controller_Live_device.xml"));

    // A prefix of number, hyphen and space is dropped for 0 and 16 but kept for 17, and kept when
    // the space is missing. Only one prefix goes, so "10- 1- X" becomes "1- X", and "3- " leaves
    // an empty name.
    const struct
    {
        const char* device;
        const char* base;
    } cases[] = {{"2- Deck Ctrl", "Deck Ctrl"},
                 {"17- Deck Ctrl", "17- Deck Ctrl"},
                 {"0- X", "X"},
                 {"16- X", "X"},
                 {"3-X", "3-X"},
                 {"3- ", ""},
                 {"10- 1- X", "1- X"}};
    for (const auto& c : cases)
        EXPECT_EQ(text(filenames::deviceBaseName(String(c.device))), c.base) << c.device;
}

TEST_F(MappingManagerTest, NewMappingsAndDefinitionsAreAnnounced)
{
    // The last argument names a listener to leave out, so the caller that asks for the mapping is
    // not told of its own request. It holds for this call only: second hears of the definition
    // below.
    Mapping* m = manager.getMapping(String("Pad"), String("Live"), &second);
    EXPECT_EQ(first.events, (std::vector<Event>{{"added", "Pad", "Live"}}));
    EXPECT_TRUE(second.events.empty());
    EXPECT_EQ(manager.getMapping(String("Pad"), String("Live")), m);
    EXPECT_EQ(first.events.size(), 1u);

    // The event carries the name without its number, and the definition is then found under "Pad".
    DeviceDefinition* d = manager.getDeviceDefinition(String("1- Pad"), String("Live"));
    EXPECT_EQ(second.events, (std::vector<Event>{{"definition", "Pad", "Live"}}));
    EXPECT_EQ(manager.findDeviceDefinitionIndex(String("Pad"), String("Live")), 0);
    EXPECT_EQ(manager.findDeviceDefinitionIndex(String("Pad"), String("Other")), -1);
    EXPECT_EQ(manager.getDeviceDefinition(String("Pad"), String("Live")), d);

    // A mapping whose file exists is not new; a removed listener hears nothing.
    put(mappingFile("Pad_Stored_mapping.xml"), "<mapping name=\"stored\"/>");
    manager.removeNotification(&second);
    manager.getMapping(String("Pad"), String("Stored"));
    manager.getMapping(String("Pad"), String("Fresh"));
    EXPECT_EQ(first.events.back(), (Event{"added", "Pad", "Fresh"}));
    // The three events are the Live mapping, the Live definition and Fresh. Stored added none,
    // because its file was already there.
    EXPECT_EQ(first.events.size(), 3u);
    EXPECT_EQ(second.events.size(), 1u);
}

TEST_F(MappingManagerTest, TemplatesAreCopied)
{
    put(mappingFile("Pad_Base_mapping.xml"), mappingXml(R"(<reset command="11" channel="2" note="3" value="4"/>
        <valueanimation name="FADE" loop="true"><key value="1" time="10"/></valueanimation>
        <submap type="MAPSUBMAP_PLAYER" typeindex="0"><control command="9" channel="1" note="36" buttontype="push"
        target="ACTION_PLAY"/></submap>)",
                                                        " name=\"Base look\""));
    put(deviceFile("Pad_Base_device.xml"), R"(<device name="Pad"><hwmodin name="Shift"/></device>)");

    // The fourth argument names the template. The copy takes over the content, including the
    // display name "Base look", but keeps its own mapping name and file path; otherwise saving it
    // would write over the template.
    Mapping* copy = manager.getMapping(String("Pad"), String("Copy"), nullptr, String("Base"));
    EXPECT_EQ(copy->mappingName(), String("Copy"));
    EXPECT_EQ(text(copy->filePath()), mappingFile("Pad_Copy_mapping.xml"));
    EXPECT_EQ(copy->name(), String("Base look"));
    EXPECT_EQ(copy->resetMessage().value, 4);
    ASSERT_EQ(copy->submaps().size(), 1u);
    EXPECT_EQ(copy->submaps()[0]->controls().size(), 1u);
    // The template's file lists one animation, FADE, so the mapping also holds one that the file
    // does not list.
    EXPECT_EQ(copy->animations().size(), 2u);
    EXPECT_TRUE(copy->hasUnsavedChanges());

    DeviceDefinition* definition = manager.getDeviceDefinition(String("Pad"), String("Copy"), nullptr, String("Base"));
    EXPECT_EQ(definition->mappingName(), String("Copy"));
    EXPECT_EQ(text(definition->path()), deviceFile("Pad_Copy_device.xml"));
    {
        // The definition is locked while its list is read, and the inner block frees it before the
        // manager is called again.
        std::lock_guard guard(*definition);
        ASSERT_EQ(definition->modifierInputs().size(), 1u);
    }

    // An existing mapping is overwritten in the same way.
    Mapping* other = manager.getMapping(String("Pad"), String("Other"));
    EXPECT_TRUE(other->submaps().empty());
    // The same address must come back: a pointer handed out earlier stays valid and shows the new
    // content.
    EXPECT_EQ(manager.getMapping(String("Pad"), String("Other"), nullptr, String("Base")), other);
    EXPECT_EQ(other->submaps().size(), 1u);
    EXPECT_EQ(other->mappingName(), String("Other"));

    // Three objects have changes: the Copy mapping, the Copy definition and the overwritten Other
    // mapping. Base was only read and does not count.
    EXPECT_EQ(manager.saveChanged(), 3);
    // This reads the file into a separate mapping, so the checks see what was written and not what
    // the manager holds in memory.
    auto reread = open("data/mappings/Pad_Copy_mapping.xml");
    EXPECT_EQ(reread->submaps().size(), 1u);
    EXPECT_EQ(reread->name(), String("Base look"));
}

TEST_F(MappingManagerTest, RemovalDeletesBothFilesAndAnnouncesOnlyTheMapping)
{
    put(mappingFile("Pad_Live_mapping.xml"), "<mapping/>");
    put(deviceFile("Pad_Live_device.xml"), "<device/>");
    put(mappingFile("Pad_Keep_mapping.xml"), "<mapping/>");
    put(deviceFile("Pad_Keep_device.xml"), "<device/>");
    Mapping* m = manager.getMapping(String("Pad"), String("Live"));
    // Both objects now have unsaved changes, which must not bring the files back when the mapping
    // is removed.
    m->setControl(Control(), 1, 0);
    manager.getDeviceDefinition(String("Pad"), String("Live"))->addModifierInput(String("x"));

    manager.removeMapping(String("2- Pad"), String("Live"), &first);
    EXPECT_TRUE(first.events.empty());
    // Two files go but one event arrives, with the number taken off the device name. The Keep
    // files below show that another mapping of the same device is left alone.
    EXPECT_EQ(second.events, (std::vector<Event>{{"removed", "Pad", "Live"}}));
    EXPECT_FALSE(std::filesystem::exists(mappingFile("Pad_Live_mapping.xml")));
    EXPECT_FALSE(std::filesystem::exists(deviceFile("Pad_Live_device.xml")));
    EXPECT_TRUE(std::filesystem::exists(mappingFile("Pad_Keep_mapping.xml")));
    EXPECT_TRUE(std::filesystem::exists(deviceFile("Pad_Keep_device.xml")));
    EXPECT_EQ(manager.findDeviceDefinitionIndex(String("Pad"), String("Live")), -1);

    // Names that were never loaded: the files go all the same.
    manager.removeMapping(String("Pad"), String("Keep"));
    EXPECT_FALSE(std::filesystem::exists(mappingFile("Pad_Keep_mapping.xml")));
    EXPECT_FALSE(std::filesystem::exists(deviceFile("Pad_Keep_device.xml")));
    EXPECT_EQ(second.events.size(), 2u);
}

TEST_F(MappingManagerTest, ListingsTakeOnlyFilesOfTheirForm)
{
    // Only names ending in _mapping.xml with an underscore between device and name count. The
    // first underscore splits them, so A_x_y_mapping.xml is device A with name x_y, and
    // A__mapping.xml has an empty name. A_mapping.xml has no name part at all, and AB must not be
    // taken for A.
    for (const char* file :
         {"A_two_mapping.xml", "A_one_mapping.xml", "A_x_y_mapping.xml", "A__mapping.xml", "B_one_mapping.xml",
          "solo.xml", "x_y.xml", "A_mapping.xml", "A_one_device.xml", "A_one_mapping.txt", "AB_one_mapping.xml"})
        put(mappingFile(file), "<mapping/>");
    EXPECT_EQ(names("A"), (std::vector<std::string>{"", "one", "two", "x_y"}));
    EXPECT_EQ(names("4- A"), names("A"));
    EXPECT_TRUE(names("x").empty());
    EXPECT_TRUE(names("solo").empty());

    put(deviceFile("A_two_device.xml"), kHidDefinition);
    put(deviceFile("A_one_device.xml"), kHidDefinition);
    put(deviceFile("B_solo.xml"), kHidDefinition);
    put(deviceFile("C_one_mapping.xml"), kHidDefinition);
    // The device is listed once for each of its definition files, hence A twice. B_solo.xml and
    // C_one_mapping.xml lack the _device.xml ending and are passed over.
    EXPECT_EQ(devices(), (std::vector<std::string>{"A", "A"}));

    // A device listed twice gathers its definitions twice; every mapping name of A gets a definition.
    std::vector<HidDeviceId> ids;
    manager.collectHidDeviceIds(ids);
    // Two of A's definitions have ids, and A is visited twice, so 2 * 2 = 4 entries come out.
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0].vendorId, 1);
    EXPECT_EQ(ids[0].productId, 2);
    EXPECT_EQ(ids[0].productStrings, std::vector<String>{String("Pad")});
    // Collecting creates definitions for the names in list order, "", one, two and x_y, which puts
    // x_y at index 3.
    EXPECT_EQ(manager.findDeviceDefinitionIndex(String("A"), String("x_y")), 3);
}

TEST_F(MappingManagerTest, NamesNeverLeaveTheirFolder)
{
    // These hold path separators, the escape sign itself, the underscore that splits the parts, a
    // letter outside ASCII, leading dots and a control character. Each is tried once as device and
    // once as mapping name.
    const char* const names[] = {"../x",      "a/b",     "a\\b", "100%", "DJ_Ctrl",
                                 "Kontrolér", ".hidden", "..",   "%2F",  "tab\tx"};
    for (const char* raw : names) {
        SCOPED_TRACE(raw);
        const String name = str(raw);
        for (const bool asDevice : {true, false}) {
            const String device = asDevice ? name : String("Pad");
            const String mappingName = asDevice ? String("Live") : name;
            Mapping* m = manager.getMapping(device, mappingName);
            ASSERT_TRUE(m->save(true));
            DeviceDefinition* d = manager.getDeviceDefinition(device, mappingName);
            ASSERT_TRUE(d->save(true));
            const std::filesystem::path mappingPath(text(m->filePath()));
            const std::filesystem::path devicePath(text(d->path()));
            // The helper's path for an empty file name ends in a slash, so its parent is the
            // folder itself. Equal parents mean that the name added no folder level and did not
            // climb out of one.
            EXPECT_EQ(mappingPath.parent_path(), std::filesystem::path(mappingFile("")).parent_path());
            EXPECT_EQ(devicePath.parent_path(), std::filesystem::path(deviceFile("")).parent_path());
            EXPECT_TRUE(std::filesystem::is_regular_file(mappingPath));
            EXPECT_LE(mappingPath.filename().string().size(), 255u);

            std::vector<String> listed;
            manager.mappingNames(device, listed);
            // The listing has to return the name exactly as it was given, so encoding must be
            // reversible. "%2F" has to come back as those three characters and not as a slash.
            EXPECT_EQ(listed, std::vector<String>{mappingName});
            std::vector<String> listedDevices;
            manager.deviceNames(listedDevices);
            EXPECT_EQ(listedDevices, std::vector<String>{filenames::deviceBaseName(device)});

            // Removal has to find the same encoded files again. Emptying both folders also matters
            // for the next round, whose listings expect exactly one entry.
            manager.removeMapping(device, mappingName);
            EXPECT_FALSE(std::filesystem::exists(mappingPath));
            EXPECT_FALSE(std::filesystem::exists(devicePath));
            EXPECT_TRUE(std::filesystem::is_empty(mappingFile("")));
            EXPECT_TRUE(std::filesystem::is_empty(deviceFile("")));
        }
    }
    // Plain names keep their plain file names; "_" is written as is in the mapping part only.
    EXPECT_EQ(text(filenames::fileName(String("DJ_Ctrl"), String("my_set"), filenames::kMappingSuffix)),
              "DJ%5FCtrl_my_set_mapping.xml");
    EXPECT_EQ(text(filenames::encodePart(String(".a.b"), false)), "%2Ea.b");
}

TEST_F(MappingManagerTest, LongNamesAreCutToTheFileNameLimit)
{
    const std::string longDevice(300, 'D');
    Mapping* m = manager.getMapping(str(longDevice), String("Live"));
    const std::string file = std::filesystem::path(text(m->filePath())).filename().string();
    // The device is cut just far enough for the whole file name, with mapping name and ending, to
    // reach the limit exactly. The mapping name survives, as the listing below shows.
    EXPECT_EQ(file.size(), static_cast<size_t>(filenames::kMaxFileNameBytes));
    EXPECT_TRUE(m->save(true));
    // The listing is asked with all 300 letters although the file holds fewer, so the wanted name
    // has to be cut in the same way before comparing.
    EXPECT_EQ(names(longDevice), std::vector<std::string>{"Live"});

    // Cuts fall between characters, never inside one or inside an escape.
    const std::string wide = std::string(100, 'x') + std::string(60, '/') + "\xc3\xa9\xc3\xa9\xc3\xa9";
    const String cut = filenames::fileName(str(wide), String("N"), filenames::kDeviceSuffix);
    const std::string bytes = text(cut);
    EXPECT_LE(bytes.size(), static_cast<size_t>(filenames::kMaxFileNameBytes));
    String device;
    String name;
    ASSERT_TRUE(filenames::parseFileName(cut, filenames::kDeviceSuffix, device, name));
    EXPECT_EQ(name, String("N"));
    // All 100 letters x are kept and at least one decoded character follows. If nothing followed,
    // the search would return npos and the check would fail.
    EXPECT_EQ(text(device).find_first_not_of('x'), 100u);
}

TEST_F(MappingManagerTest, SaveChangedWritesEachChangeOnce)
{
    Mapping* m = manager.getMapping(String("Pad"), String("Live"));
    DeviceDefinition* d = manager.getDeviceDefinition(String("Pad"), String("Live"));
    // Creating objects alone is not a change, so there is nothing to write yet.
    EXPECT_EQ(manager.saveChanged(), 0);
    m->setControl(Control(), 1, 0);
    EXPECT_EQ(manager.saveChanged(), 1);
    EXPECT_TRUE(std::filesystem::exists(mappingFile("Pad_Live_mapping.xml")));
    EXPECT_EQ(manager.saveChanged(), 0);
    d->addModifierInput(String("Shift"));
    m->setControl(Control(), 1, 0);
    // One mapping and one definition are counted. The zero that follows shows that saving clears
    // the mark on both.
    EXPECT_EQ(manager.saveChanged(), 2);
    EXPECT_EQ(manager.saveChanged(), 0);
}

TEST_F(MappingManagerTest, ShutdownSavesAndLetsGo)
{
    Mapping* m = manager.getMapping(String("Pad"), String("Live"));
    m->setControl(Control(), 1, 0);
    manager.getDeviceDefinition(String("Pad"), String("Live"))->addModifierInput(String("Shift"));
    // Requested but never edited, so shutdown must not leave a file for it.
    manager.getMapping(String("Pad"), String("Untouched"));
    manager.shutdown();
    EXPECT_TRUE(std::filesystem::exists(mappingFile("Pad_Live_mapping.xml")));
    EXPECT_TRUE(std::filesystem::exists(deviceFile("Pad_Live_device.xml")));
    EXPECT_FALSE(std::filesystem::exists(mappingFile("Pad_Untouched_mapping.xml")));
    // A second call must do no harm; the fixture's destructor adds another one.
    manager.shutdown();

    // Still serves requests afterwards.
    Mapping* again = manager.getMapping(String("Pad"), String("Live"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->submaps().size(), 1u);
}

TEST(MappingManagerPaths, FollowTheDataFolder)
{
    // Only path strings are compared here, so nothing has to exist under this folder. The manager
    // adds the slash and the subfolder names itself.
    MappingManager manager(String("/data/Kestro"));
    EXPECT_EQ(manager.mappingsFolder(), String("/data/Kestro/mappings/"));
    EXPECT_EQ(manager.devicesFolder(), String("/data/Kestro/devices/"));
    EXPECT_EQ(manager.mappingFilePath(String("A"), String("B")), String("/data/Kestro/mappings/A_B_mapping.xml"));

    // Without a data folder nothing has a path, and the listings are empty.
    MappingManager nowhere{String("")};
    // An empty data folder must give an empty path. Joining the parts regardless would give a path
    // such as /mappings/A_B_mapping.xml, outside any data folder.
    EXPECT_EQ(nowhere.mappingFilePath(String("A"), String("B")), String(""));
    std::vector<String> listed;
    nowhere.deviceNames(listed);
    EXPECT_TRUE(listed.empty());
}
