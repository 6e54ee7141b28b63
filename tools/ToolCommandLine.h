#pragma once
// The command-line conventions of every tool: --help and --version print to stdout and end
// with status 0; an unknown option or a bad value ends with one line on stderr that names the
// option, and status 2. NERIO_VERSION comes from the project's version in CMake.

#include <CLI/CLI.hpp>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

inline constexpr int EXIT_USAGE = 2;

// A program's --version line: "<name> <version>".
inline std::string ToolVersionText(const std::string& strProgram)
{
    return strProgram + " " + NERIO_VERSION;
}

// Sets the version flag and the error exit status of app.
inline void SetUpToolCommandLine(CLI::App& app, const std::string& strProgram)
{
    app.set_version_flag("--version", ToolVersionText(strProgram));
    app.set_help_flag("-h,--help", "Print this help and exit");
}

// The one line an error ends with, e.g. "--rate: bad value \"fast\"".
inline std::string CommandLineErrorText(const CLI::Error& error)
{
    std::string strText = error.what();
    for (char& ch : strText)
    {
        if (ch == '\n')
        {
            ch = ' ';
        }
    }
    while (!strText.empty() && strText.back() == ' ')
    {
        strText.pop_back();
    }
    return strText;
}

// Parses the arguments (without the program name). nullopt: go on; otherwise the exit status,
// after help or version has been printed to out or the error line to err.
inline std::optional<int> ParseToolCommandLine(CLI::App& app, std::vector<std::string> arguments,
                                               const std::string& strProgram, std::ostream& out,
                                               std::ostream& err)
{
    // CLI11 takes the arguments last to first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try
    {
        app.parse(reversed);
    }
    catch (const CLI::Success& success)
    {
        return app.exit(success, out, err);
    }
    catch (const CLI::Error& error)
    {
        err << strProgram << ": " << CommandLineErrorText(error) << "\n";
        return EXIT_USAGE;
    }
    return std::nullopt;
}
