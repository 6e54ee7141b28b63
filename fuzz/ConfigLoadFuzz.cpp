// Configuration file bytes through the loader: the bytes become the configuration file in the
// scratch home folder, are loaded (record read, applied, archive folders checked and created),
// saved back and loaded once more.
//
// The loader creates the two archive folders the file names. So that a fuzzed file can only
// make folders inside the scratch folder, the data folder text is made to start with the home
// drive "C:\" and every '/' and '.' in both folder texts becomes '_' (no absolute path, no way
// up); whatever the loader made is removed again after each input.

#include "app/ConfigRecord.h"
#include "app/Configuration.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace
{

static_assert(CONFIG_FILE_MAX_LEN == 2 * CONFIG_RECORD_SIZE);

constexpr size_t DATA_FOLDER_OFFSET = offsetof(ConfigRecord, strDataFolder);
constexpr size_t JOB_FOLDER_OFFSET = offsetof(ConfigRecord, strJobFolder);

void ConfineFolderText(std::vector<uint8_t>& bytes, size_t nOffset, bool bHomeDrive)
{
    const size_t nEnd = std::min(bytes.size(), nOffset + CONFIG_TEXT_SIZE);
    for (size_t i = nOffset; i < nEnd; ++i)
        if (bytes[i] == '/' || bytes[i] == '.')
            bytes[i] = '_';
    if (bHomeDrive)
    {
        const char pchDrive[] = "C:\\";
        for (size_t i = 0; i < 3 && nOffset + i < bytes.size(); ++i)
            bytes[nOffset + i] = static_cast<uint8_t>(pchDrive[i]);
    }
}

void RemoveAllBut(const std::filesystem::path& folder, const std::filesystem::path& keep)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path() != keep)
            std::filesystem::remove_all(entry.path(), error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > CONFIG_FILE_MAX_LEN)
        return -1;
    const std::filesystem::path home = ScratchHome();
    static const bool bFolders = std::filesystem::create_directories(home / "OV" / "CFG");
    (void)bFolders;

    std::vector<uint8_t> bytes(pData, pData + nSize);
    ConfineFolderText(bytes, DATA_FOLDER_OFFSET, true);
    ConfineFolderText(bytes, JOB_FOLDER_OFFSET, false);
    const std::string strFile = (home / "OV" / "CFG" / "Nerio_Gui.cfg").string();
    if (std::FILE* pFile = std::fopen(strFile.c_str(), "wb"))
    {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), pFile);
        std::fclose(pFile);
    }

    NullLog log;
    Configuration configuration(&log, CFG_FILE_PATH);
    configuration.SetMessageBox([](std::string_view) {});
    ConfigurationSettings settings = MakeDefaultSettings();
    settings.bDebugMessages = nSize > 0 && (pData[0] & 1) != 0;
    if (configuration.LoadConfiguration(settings))
    {
        configuration.SaveConfiguration(settings, 10, 20, 640, 480);
        ConfigurationSettings reloaded = MakeDefaultSettings();
        configuration.LoadConfiguration(reloaded);
    }

    RemoveAllBut(home, home / "OV");
    RemoveAllBut(home / "OV", home / "OV" / "CFG");
    RemoveAllBut(home / "OV" / "CFG", strFile);
    return 0;
}
