// nerio-cfg: prints, changes and resets the console's configuration file.
//
//   nerio-cfg [--file PATH] print                 every field as NAME=VALUE, in file order
//   nerio-cfg [--file PATH] get NAME...           the values of the named fields, one a line
//   nerio-cfg [--file PATH] [--force] set NAME=VALUE...
//                                                 changes fields (a missing or short file starts
//                                                 from the defaults); a value the console would
//                                                 correct on loading, a head address that is
//                                                 neither a dotted IPv4 address nor a host name,
//                                                 a flag other than 0 or 1 and a relative data
//                                                 folder are refused unless forced
//   nerio-cfg [--file PATH] defaults              writes the default record
//
// --file and --force may also follow the command. The default file is the console's own
// (~/OV/CFG/Nerio_Gui.cfg). Exit status: 0 done, 1 the file could not be read or written, 2 a
// wrong command line.

#include "app/ConfigRecord.h"
#include "app/Configuration.h"
#include "app/ParameterRules.h"
#include "common/Constants.h"
#include "common/NativePath.h"
#include "tools/ToolCommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace
{

const char* const PROGRAM = "nerio-cfg";

// The names set and get take, for the end of the help.
std::string FieldListText()
{
    std::string strText = "Fields:";
    for (const ConfigFieldInfo& field : ConfigRecordFields())
    {
        strText += " ";
        strText += field.pchName;
    }
    strText += "\nAliases: strIPAddress1 strIPAddress2 bConnect1 bConnect2\n";
    return strText;
}

ConfigRecord DefaultRecord()
{
    ConfigRecord record = MakeConfigRecord(MakeDefaultSettings());
    CorrectConfigRecord(record);
    return record;
}

// Tests and demonstrations run against simulated heads on loopback addresses only: say so when
// the written record would have the console connect anywhere else, or to a name it cannot use.
void WarnAboutNonLoopbackHeads(const ConfigRecord& record)
{
    const std::pair<uint8_t, std::string> heads[] = {
        {record.bConnectHead1, ReadConfigText(record.strEcIpAddress1)},
        {record.bConnectHead2, ReadConfigText(record.strEcIpAddress2)}};
    for (std::size_t i = 0; i < 2; ++i)
    {
        const auto& [bConnect, strAddress] = heads[i];
        if (bConnect == 0)
            continue;
        if (!IsDottedIpv4Address(strAddress))
            std::fprintf(stderr,
                         "%s: warning: head %zu connects to %s, a host name: the console "
                         "connects to dotted IPv4 addresses only\n",
                         PROGRAM, i + 1, strAddress.c_str());
        else if (!IsLoopbackHeadAddress(strAddress))
            std::fprintf(stderr, "%s: warning: head %zu connects to %s, not a loopback address\n",
                         PROGRAM, i + 1, strAddress.c_str());
    }
}

// A folder given as the file is named as such, instead of as a file too short or unwritable.
bool RefuseFolder(const std::string& strPath)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(strPath, ec))
        return false;
    std::fprintf(stderr, "%s: %s is a folder, not a configuration file\n", PROGRAM,
                 strPath.c_str());
    return true;
}

bool Write(const std::string& strPath, const ConfigRecord& record)
{
    if (RefuseFolder(strPath))
        return false;
    const std::filesystem::path folder = std::filesystem::path(strPath).parent_path();
    if (!folder.empty())
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
        {
            std::fprintf(stderr, "%s: cannot create %s: %s\n", PROGRAM, folder.c_str(),
                         ec.message().c_str());
            return false;
        }
    }
    const ConfigWriteResult result = WriteConfigFile(strPath, record);
    const int nError = errno;
    switch (result)
    {
    case ConfigWriteResult::Written:
        WarnAboutNonLoopbackHeads(record);
        return true;
    case ConfigWriteResult::OpenFailed:
        std::fprintf(stderr, "%s: cannot create a file in %s: %s\n", PROGRAM,
                     folder.empty() ? "." : folder.c_str(), std::strerror(nError));
        return false;
    case ConfigWriteResult::WriteFailed:
        std::fprintf(stderr, "%s: writing %s failed (%s); the old file is unchanged\n", PROGRAM,
                     strPath.c_str(), std::strerror(nError));
        return false;
    }
    return false;
}

bool Read(const std::string& strPath, ConfigRecord& record)
{
    if (RefuseFolder(strPath))
        return false;
    const ConfigReadResult result = ReadConfigFile(strPath, record);
    const int nError = errno;
    switch (result)
    {
    case ConfigReadResult::Read:
        return true;
    case ConfigReadResult::OpenFailed:
        std::fprintf(stderr, "%s: cannot open %s: %s\n", PROGRAM, strPath.c_str(),
                     std::strerror(nError));
        return false;
    case ConfigReadResult::ShortFile:
        std::fprintf(stderr, "%s: %s is shorter than %zu bytes\n", PROGRAM, strPath.c_str(),
                     CONFIG_RECORD_SIZE);
        return false;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    std::string strPath = NativePath(CFG_FILE_PATH);
    bool bForce = false;
    CLI::App app{"Prints, changes and resets the console's configuration file.", PROGRAM};
    SetUpToolCommandLine(app, PROGRAM);
    // At most one here, so that an unknown command is named as such; none is refused below.
    app.require_subcommand(0, 1);
    app.footer(FieldListText());
    app.add_option("--file", strPath, "configuration file (default ~/OV/CFG/Nerio_Gui.cfg)")
        ->type_name("PATH")
        ->check(NotAnOption());
    // Writes values the console would correct or no dialog would enter, for tests of how the
    // console copes with them.
    app.add_flag("--force", bForce,
                 "set: write values outside the console's limits or of the wrong form");

    std::vector<std::string> names;
    std::vector<std::string> assignments;
    CLI::App* pPrint = app.add_subcommand("print", "every field as NAME=VALUE, in file order");
    CLI::App* pGet = app.add_subcommand("get", "the values of the named fields, one a line");
    pGet->add_option("NAME", names, "field names")->required();
    CLI::App* pSet = app.add_subcommand(
        "set", "changes fields (a missing or short file starts from the defaults); a value the "
               "console would correct on loading, a head address that is neither a dotted IPv4 "
               "address nor a host name with a dot, a flag other than 0 or 1 and a relative data "
               "folder are refused unless --force");
    pSet->add_option("NAME=VALUE", assignments, "assignments")->required();
    app.add_subcommand("defaults", "writes the default record");
    for (CLI::App* pCommand : app.get_subcommands({}))
        pCommand->fallthrough(); // --file and --force also after the command

    if (const std::optional<int> nExit = ParseToolCommandLine(
            app, std::vector<std::string>(argv + 1, argv + argc), PROGRAM, std::cout, std::cerr))
        return *nExit;
    if (app.get_subcommands().empty())
    {
        std::fprintf(stderr, "%s: a command is required: print, get, set or defaults\n", PROGRAM);
        return EXIT_USAGE;
    }
    if (pPrint->parsed())
    {
        ConfigRecord record = MakeZeroConfigRecord();
        if (!Read(strPath, record))
            return 1;
        for (const ConfigFieldInfo& field : ConfigRecordFields())
            std::printf("%s=%s\n", field.pchName, FormatConfigField(record, field).c_str());
        return 0;
    }

    if (pGet->parsed())
    {
        std::vector<const ConfigFieldInfo*> fields;
        for (const std::string& strName : names)
        {
            const ConfigFieldInfo* pField = FindConfigField(strName);
            if (pField == nullptr)
            {
                std::fprintf(stderr, "nerio-cfg: no field %s\n", strName.c_str());
                return EXIT_USAGE;
            }
            fields.push_back(pField);
        }
        ConfigRecord record = MakeZeroConfigRecord();
        if (!Read(strPath, record))
            return 1;
        for (const ConfigFieldInfo* pField : fields)
            std::printf("%s\n", FormatConfigField(record, *pField).c_str());
        return 0;
    }

    if (pSet->parsed())
    {
        if (RefuseFolder(strPath))
            return 1;
        ConfigRecord record = MakeZeroConfigRecord();
        const ConfigReadResult result = ReadConfigFile(strPath, record);
        const int nError = errno;
        switch (result)
        {
        case ConfigReadResult::Read:
            break;
        case ConfigReadResult::OpenFailed:
            // Only a file that is not there is replaced: one that cannot be read (no permission)
            // is left alone rather than overwritten with the defaults.
            if (nError != ENOENT)
            {
                std::fprintf(stderr, "%s: cannot open %s: %s\n", PROGRAM, strPath.c_str(),
                             std::strerror(nError));
                return 1;
            }
            std::fprintf(stderr, "%s: %s does not exist; starting from the defaults\n", PROGRAM,
                         strPath.c_str());
            record = DefaultRecord();
            break;
        case ConfigReadResult::ShortFile:
            std::fprintf(stderr, "%s: %s is too short; starting from the defaults\n", PROGRAM,
                         strPath.c_str());
            record = DefaultRecord();
            break;
        }
        // Every assignment is checked before anything is written.
        std::vector<const ConfigFieldInfo*> assigned;
        for (std::string_view strAssignment : assignments)
        {
            const std::size_t nEquals = strAssignment.find('=');
            if (nEquals == std::string_view::npos)
            {
                std::fprintf(stderr, "nerio-cfg: expected NAME=VALUE, got %.*s\n",
                             static_cast<int>(strAssignment.size()), strAssignment.data());
                return EXIT_USAGE;
            }
            const std::string_view strName = strAssignment.substr(0, nEquals);
            const std::string_view strValue = strAssignment.substr(nEquals + 1);
            const ConfigFieldInfo* pField = FindConfigField(strName);
            if (pField == nullptr)
            {
                std::fprintf(stderr, "nerio-cfg: no field %.*s\n", static_cast<int>(strName.size()),
                             strName.data());
                return EXIT_USAGE;
            }
            if (!ParseConfigField(record, *pField, strValue))
            {
                std::fprintf(stderr, "nerio-cfg: %.*s is not a valid value for %s\n",
                             static_cast<int>(strValue.size()), strValue.data(), pField->pchName);
                return EXIT_USAGE;
            }
            assigned.push_back(pField);
        }
        // Limits are checked once every value is in, so that related fields can be set together.
        for (const ConfigFieldInfo* pField : assigned)
        {
            if (bForce)
                break;
            const std::string strValue = FormatConfigField(record, *pField);
            if (const std::string strForm = ConfigFieldEntryError(record, *pField);
                !strForm.empty())
            {
                std::fprintf(stderr, "%s: %s=%s is not valid: expected %s (--force writes it)\n",
                             PROGRAM, pField->pchName, strValue.c_str(), strForm.c_str());
                return EXIT_USAGE;
            }
            if (const std::string strAllowed = ConfigFieldRangeError(record, *pField);
                !strAllowed.empty())
            {
                std::fprintf(stderr, "%s: %s=%s is out of range: allowed %s (--force writes it)\n",
                             PROGRAM, pField->pchName, strValue.c_str(), strAllowed.c_str());
                return EXIT_USAGE;
            }
        }
        return Write(strPath, record) ? 0 : 1;
    }

    // defaults
    return Write(strPath, DefaultRecord()) ? 0 : 1;
}
