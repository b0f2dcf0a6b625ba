// Libraries loaded by name come from the system folder, never from the
// current folder.
#include <gtest/gtest.h>

#include <string>

#include "support/SystemLibrary.h"

namespace {

std::string FolderOf(HMODULE module)
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(module, path, MAX_PATH);
    std::string text = path;
    std::size_t slash = text.find_last_of('\\');
    return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

std::string Lower(std::string text)
{
    CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

TEST(SystemLibrary, LoadsFromTheSystemFolder)
{
    char system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    for (const char* name : {"winmm.dll", "shell32.dll", "comctl32.dll", "xmllite.dll"}) {
        SCOPED_TRACE(name);
        HMODULE module = LoadSystemLibrary(name);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(Lower(FolderOf(module)), Lower(system));
    }
    EXPECT_EQ(LoadSystemLibrary("tavelin-no-such-library.dll"), nullptr);
}

// A library that exists only in the current folder (a copy of this test
// program under a library's name) is found by the plain search and not by
// the system folder's.
TEST(SystemLibrary, NeverLoadsFromTheCurrentFolder)
{
    char temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    std::string folder = std::string(temp) + "tavelin-library-test-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string copy = folder + "\\tavelinplanted.dll";
    ASSERT_TRUE(CopyFileA(self, copy.c_str(), FALSE));
    char before[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));

    HMODULE planted = LoadSystemLibrary("tavelinplanted.dll");
    HMODULE plain = LoadLibraryA("tavelinplanted.dll");
    SetCurrentDirectoryA(before);
    EXPECT_EQ(planted, nullptr);
    EXPECT_NE(plain, nullptr);   // the plain search would have taken it
    if (planted) FreeLibrary(planted);
    if (plain) FreeLibrary(plain);
    DeleteFileA(copy.c_str());
    RemoveDirectoryA(folder.c_str());
}

}  // namespace
