/*
 * Maps composed drive paths onto the user's home folder and folds native paths back to a short
 * display form. ShownPath sends its input through NativePath first, so both spellings are compared
 * in one form.
 */
#include "common/NativePath.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

std::string HomeDirectory()
{
    const char* pchHome = std::getenv("HOME");
    // An empty HOME counts as unset, so the account's entry is tried next.
    if (pchHome != nullptr && pchHome[0] != '\0')
        return pchHome;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return "/";
}

std::string NativePath(const std::string& strComposed)
{
    std::string strNative;
    std::size_t nFrom = 0;
    const bool bDriveC = strComposed.size() >= 2 &&
                         (strComposed[0] == 'C' || strComposed[0] == 'c') && strComposed[1] == ':';
    if (bDriveC)
    {
        strNative = HomeDirectory();
        while (strNative.size() > 1 && strNative.back() == '/')
            strNative.pop_back();
        nFrom = 2;
        const bool bRooted =
            strComposed.size() > 2 && (strComposed[2] == '\\' || strComposed[2] == '/');
        // A drive path without a root still needs a separator: with home /home/u, C:Data becomes
        // /home/u/Data, while C: alone stays /home/u.
        if (strComposed.size() > 2 && !bRooted)
            strNative.push_back('/');
    }
    strNative.reserve(strNative.size() + strComposed.size());
    for (std::size_t i = nFrom; i < strComposed.size(); ++i)
        strNative.push_back(strComposed[i] == '\\' ? '/' : strComposed[i]);
    if (strNative.empty())
        strNative.push_back('/');
    return strNative;
}

std::string ShownPath(const std::string& strPath)
{
    if (strPath.empty())
        return strPath;
    const std::string strNative = NativePath(strPath);
    std::string strHome = HomeDirectory();
    while (strHome.size() > 1 && strHome.back() == '/')
        strHome.pop_back();
    if (strHome == "/")
        return strNative;
    if (strNative == strHome)
        return "~";
    // The slash after the prefix must match too, or /home/user2 would pass as lying inside
    // /home/user.
    if (strNative.size() > strHome.size() && strNative.compare(0, strHome.size(), strHome) == 0 &&
        strNative[strHome.size()] == '/')
        return "~" + strNative.substr(strHome.size());
    return strNative;
}
