#pragma once
// The command-line conventions of every tool: --help and --version print to stdout and end
// with status 0; an unknown option or a bad value ends with one line on stderr that names the
// option, and status 2. NERIO_VERSION comes from the project's version in CMake.

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

inline constexpr int EXIT_USAGE = 2;

// A program's --version line: "<name> <version>".
inline std::string ToolVersionText(const std::string& strProgram)
{
    return strProgram + " " + NERIO_VERSION;
}

// Sets the program's name (the usage line's), the version flag and the help flag of app.
inline void SetUpToolCommandLine(CLI::App& app, const std::string& strProgram)
{
    app.name(strProgram);
    app.set_version_flag("--version", ToolVersionText(strProgram));
    app.set_help_flag("-h,--help", "Print this help and exit");
}

// For a file or folder name: a text that starts with "-" is a mistyped option, never a name to
// read or create ("./-x" names a file of that name).
inline CLI::Validator NotAnOption()
{
    return CLI::Validator(
        [](const std::string& strValue)
        {
            if (strValue.empty() || strValue.front() != '-')
                return std::string();
            return "\"" + strValue + "\" is not a name (a name starting with \"-\" is written ./" +
                   strValue + ")";
        },
        "");
}

// The numbers a number option takes. bAboveMin: the minimum itself is not allowed; a
// floating-point maximum of the type's largest value is no limit (an integer's is named).
template <typename T> struct NumberRange
{
    T minValue;
    T maxValue = std::numeric_limits<T>::max();
    bool bAboveMin = false;
};

template <typename T> std::string NumberText(T value)
{
    char pchBuffer[64];
    const auto result = std::to_chars(pchBuffer, pchBuffer + sizeof(pchBuffer), value);
    return std::string(pchBuffer, result.ptr);
}

// "1..2500", "above 0", "above 0, at most 10000", "at least 0.5".
template <typename T> std::string NumberRangeText(const NumberRange<T>& range)
{
    const bool bMax =
        !std::is_floating_point_v<T> || range.maxValue != std::numeric_limits<T>::max();
    if (range.bAboveMin)
        return "above " + NumberText(range.minValue) +
               (bMax ? ", at most " + NumberText(range.maxValue) : std::string());
    if (!bMax)
        return "at least " + NumberText(range.minValue);
    return NumberText(range.minValue) + ".." + NumberText(range.maxValue);
}

// The error of a number outside its range: "--los 2501 is out of range (1..2500)".
inline CLI::ValidationError OutOfRangeError(const std::string& strName, const std::string& strValue,
                                            const std::string& strRange)
{
    return CLI::ValidationError(strName + " " + strValue + " is out of range (" + strRange + ")");
}

// A decimal number option (or positional argument) that refuses, never corrects, a value outside
// range: "--rate: bad value \"fast\"" for what is no number, the range otherwise. Integers are
// read without a fraction, floating-point numbers must be finite.
template <typename T>
CLI::Option* AddNumberOption(CLI::App& app, const std::string& strName, T& value,
                             NumberRange<T> range, const std::string& strHelp)
{
    static_assert(std::is_arithmetic_v<T> && sizeof(T) <= sizeof(int64_t) &&
                  !(std::is_unsigned_v<T> && sizeof(T) == sizeof(int64_t)));
    using Wide = std::conditional_t<std::is_floating_point_v<T>, double, int64_t>;
    return app
        .add_option_function<std::string>(
            strName,
            [strName, &value, range](const std::string& strValue)
            {
                Wide wide{};
                const char* pchEnd = strValue.data() + strValue.size();
                const auto [pchStop, ec] = std::from_chars(strValue.data(), pchEnd, wide);
                const bool bNumber = !strValue.empty() && pchStop == pchEnd;
                if (bNumber && ec == std::errc::result_out_of_range)
                    throw OutOfRangeError(strName, strValue, NumberRangeText(range));
                if (!bNumber || ec != std::errc() ||
                    (std::is_floating_point_v<T> && !std::isfinite(static_cast<double>(wide))))
                    throw CLI::ValidationError(strName, "bad value \"" + strValue + "\"");
                const Wide minValue = static_cast<Wide>(range.minValue);
                const Wide maxValue = static_cast<Wide>(range.maxValue);
                if (wide < minValue || wide > maxValue || (range.bAboveMin && wide == minValue))
                    throw OutOfRangeError(strName, strValue, NumberRangeText(range));
                value = static_cast<T>(wide);
            },
            strHelp)
        ->type_name(std::is_floating_point_v<T> ? "NUMBER" : "N");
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
