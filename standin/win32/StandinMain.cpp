// The process entry that the Windows runtime would supply: it calls WinMain.
// The executable's RT_RCDATA resources come from the files of the folder named
// by KAVRA_WIN32_RESOURCES (a file's name is the resource's name).

#include "Win32Standin.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

int main()
{
    if (const char* folder = std::getenv ("KAVRA_WIN32_RESOURCES"))
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator (folder, error))
        {
            if (! entry.is_regular_file())
                continue;
            std::ifstream in (entry.path(), std::ios::binary);
            win32standin::setResource (entry.path().filename().string(),
                                       { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() });
        }
    }

    static char commandLine[] = "";
    return WinMain (nullptr, nullptr, commandLine, 1);
}
