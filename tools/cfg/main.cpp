// nerio-cfg: prints, changes and resets the console's configuration file.
//
//   nerio-cfg [--file PATH] print                 every field as NAME=VALUE, in file order
//   nerio-cfg [--file PATH] get NAME...           the values of the named fields, one a line
//   nerio-cfg [--file PATH] [--force] set NAME=VALUE...
//                                                 changes fields (a missing or short file starts
//                                                 from the defaults); a value the console would
//                                                 correct on loading is refused unless forced
//   nerio-cfg [--file PATH] defaults              writes the default record
//
// The default file is the console's own (~/OV/CFG/Nerio_Gui.cfg). Exit status: 0 done, 1 the
// file could not be read or written, 2 a wrong command line.

#include "app/ConfigRecord.h"
#include "app/Configuration.h"
#include "app/ParameterRules.h"
#include "common/Constants.h"
#include "common/NativePath.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace
{

void PrintUsage(std::FILE* pOut)
{
    std::fputs("usage: nerio-cfg [--file PATH] print\n"
               "       nerio-cfg [--file PATH] get NAME...\n"
               "       nerio-cfg [--file PATH] [--force] set NAME=VALUE...\n"
               "       nerio-cfg [--file PATH] defaults\n"
               "Fields: ",
               pOut);
    bool bFirst = true;
    for (const ConfigFieldInfo& field : ConfigRecordFields())
    {
        std::fprintf(pOut, "%s%s", bFirst ? "" : " ", field.pchName);
        bFirst = false;
    }
    std::fputs("\nAliases: strIPAddress1 strIPAddress2 bConnect1 bConnect2\n", pOut);
}

ConfigRecord DefaultRecord()
{
    ConfigRecord record = MakeConfigRecord(MakeDefaultSettings());
    CorrectConfigRecord(record);
    return record;
}

// Tests and demonstrations run against simulated heads on loopback addresses only: say so when
// the written record would have the console connect anywhere else.
void WarnAboutNonLoopbackHeads(const ConfigRecord& record)
{
    const std::pair<uint8_t, std::string> heads[] = {
        {record.bConnectHead1, ReadConfigText(record.strEcIpAddress1)},
        {record.bConnectHead2, ReadConfigText(record.strEcIpAddress2)}};
    for (std::size_t i = 0; i < 2; ++i)
    {
        const auto& [bConnect, strAddress] = heads[i];
        if (bConnect != 0 && strAddress.rfind("127.", 0) != 0)
            std::fprintf(stderr,
                         "nerio-cfg: warning: head %zu connects to %s, not a loopback address\n",
                         i + 1, strAddress.c_str());
    }
}

bool Write(const std::string& strPath, const ConfigRecord& record)
{
    const std::filesystem::path folder = std::filesystem::path(strPath).parent_path();
    if (!folder.empty())
    {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
        {
            std::fprintf(stderr, "nerio-cfg: cannot create %s: %s\n", folder.c_str(),
                         ec.message().c_str());
            return false;
        }
    }
    switch (WriteConfigFile(strPath, record))
    {
    case ConfigWriteResult::Written:
        WarnAboutNonLoopbackHeads(record);
        return true;
    case ConfigWriteResult::OpenFailed:
        std::fprintf(stderr, "nerio-cfg: cannot create a file in %s\n", folder.c_str());
        return false;
    case ConfigWriteResult::WriteFailed:
        std::fprintf(stderr, "nerio-cfg: writing %s failed; the old file is unchanged\n",
                     strPath.c_str());
        return false;
    }
    return false;
}

bool Read(const std::string& strPath, ConfigRecord& record)
{
    switch (ReadConfigFile(strPath, record))
    {
    case ConfigReadResult::Read:
        return true;
    case ConfigReadResult::OpenFailed:
        std::fprintf(stderr, "nerio-cfg: cannot open %s\n", strPath.c_str());
        return false;
    case ConfigReadResult::ShortFile:
        std::fprintf(stderr, "nerio-cfg: %s is shorter than %zu bytes\n", strPath.c_str(),
                     CONFIG_RECORD_SIZE);
        return false;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    std::string strPath = NativePath(CFG_FILE_PATH);
    std::vector<std::string_view> args(argv + 1, argv + argc);
    std::size_t i = 0;
    if (i < args.size() && (args[i] == "--help" || args[i] == "-h"))
    {
        PrintUsage(stdout);
        return 0;
    }
    if (i < args.size() && args[i] == "--file")
    {
        if (i + 1 >= args.size())
        {
            PrintUsage(stderr);
            return 2;
        }
        strPath = std::string(args[i + 1]);
        i += 2;
    }
    // Writes values the console would correct, for tests of that correction.
    bool bForce = false;
    if (i < args.size() && args[i] == "--force")
    {
        bForce = true;
        ++i;
    }
    if (i >= args.size())
    {
        PrintUsage(stderr);
        return 2;
    }
    const std::string_view strCommand = args[i++];
    const std::vector<std::string_view> operands(args.begin() + static_cast<std::ptrdiff_t>(i),
                                                 args.end());

    if (strCommand == "print" && operands.empty())
    {
        ConfigRecord record = MakeZeroConfigRecord();
        if (!Read(strPath, record))
            return 1;
        for (const ConfigFieldInfo& field : ConfigRecordFields())
            std::printf("%s=%s\n", field.pchName, FormatConfigField(record, field).c_str());
        return 0;
    }

    if (strCommand == "get" && !operands.empty())
    {
        std::vector<const ConfigFieldInfo*> fields;
        for (std::string_view strName : operands)
        {
            const ConfigFieldInfo* pField = FindConfigField(strName);
            if (pField == nullptr)
            {
                std::fprintf(stderr, "nerio-cfg: no field %.*s\n", static_cast<int>(strName.size()),
                             strName.data());
                return 2;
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

    if (strCommand == "set" && !operands.empty())
    {
        ConfigRecord record = MakeZeroConfigRecord();
        switch (ReadConfigFile(strPath, record))
        {
        case ConfigReadResult::Read:
            break;
        case ConfigReadResult::OpenFailed:
            std::fprintf(stderr, "nerio-cfg: %s does not exist; starting from the defaults\n",
                         strPath.c_str());
            record = DefaultRecord();
            break;
        case ConfigReadResult::ShortFile:
            std::fprintf(stderr, "nerio-cfg: %s is too short; starting from the defaults\n",
                         strPath.c_str());
            record = DefaultRecord();
            break;
        }
        // Every assignment is checked before anything is written.
        std::vector<const ConfigFieldInfo*> assigned;
        for (std::string_view strAssignment : operands)
        {
            const std::size_t nEquals = strAssignment.find('=');
            if (nEquals == std::string_view::npos)
            {
                std::fprintf(stderr, "nerio-cfg: expected NAME=VALUE, got %.*s\n",
                             static_cast<int>(strAssignment.size()), strAssignment.data());
                return 2;
            }
            const std::string_view strName = strAssignment.substr(0, nEquals);
            const std::string_view strValue = strAssignment.substr(nEquals + 1);
            const ConfigFieldInfo* pField = FindConfigField(strName);
            if (pField == nullptr)
            {
                std::fprintf(stderr, "nerio-cfg: no field %.*s\n", static_cast<int>(strName.size()),
                             strName.data());
                return 2;
            }
            if (!ParseConfigField(record, *pField, strValue))
            {
                std::fprintf(stderr, "nerio-cfg: %.*s is not a valid value for %s\n",
                             static_cast<int>(strValue.size()), strValue.data(), pField->pchName);
                return 2;
            }
            assigned.push_back(pField);
        }
        // Limits are checked once every value is in, so that related fields can be set together.
        for (const ConfigFieldInfo* pField : assigned)
        {
            const std::string strAllowed = ConfigFieldRangeError(record, *pField);
            if (!bForce && !strAllowed.empty())
            {
                std::fprintf(stderr,
                             "nerio-cfg: %s=%s is out of range: allowed %s (--force writes it)\n",
                             pField->pchName, FormatConfigField(record, *pField).c_str(),
                             strAllowed.c_str());
                return 2;
            }
        }
        return Write(strPath, record) ? 0 : 1;
    }

    if (strCommand == "defaults" && operands.empty())
        return Write(strPath, DefaultRecord()) ? 0 : 1;

    PrintUsage(stderr);
    return 2;
}
