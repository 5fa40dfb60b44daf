// The import layer against the real NLTRANS: a client program's NL_ calls reach the library
// through its exports by ordinal, and report 543 while the library is not loaded.
#include <gtest/gtest.h>

#include <cstring>

#include "netlib/nlimport/nlimport.h"
#include "netlib/nltrans/tests/nl_fixture.h"
#include "platform/win16/kernel.h"

// The library's own registration, in its program build.
namespace nltrans {
void NLTRANS_RegisterModule();
}

KV_PROGRAM_BEGIN
namespace {

using nltrans::testing::Files;
using nltrans::testing::RunLoader;

const Files kDll{{"C:\\WINDOWS\\SYSTEM\\NLTRANS.DLL", win::MakeStubFile("NLTRANS")}};

TEST(NlImport, ReachesTheLoadedLibraryByOrdinal) {
  RunLoader([](nw::ClientStack&) {
    NL_tInitInfo info;
    EXPECT_EQ(NL_INIT(&info), NL_kNotLoaded);   // nothing loaded yet: nothing written
    EXPECT_EQ(info.first, 0);
    nltrans::NLTRANS_RegisterModule();
    const win::HINSTANCE lib = win::LoadLibrary("NLTRANS.DLL");
    ASSERT_GT(lib, 32);
    using Start = NL_tResult (*)();
    auto start = reinterpret_cast<Start>(win::GetProcAddress(lib, static_cast<win::WORD>(103)));
    ASSERT_NE(start, nullptr);
    ASSERT_EQ(start(), NL_kOk);

    EXPECT_EQ(NL_INIT(&info), NL_kOk);
    EXPECT_EQ(info.first, -1);
    EXPECT_EQ(info.address_length, 12);
    EXPECT_EQ(NL_INIT(&info), NL_kAlreadyInitialized);
    EXPECT_EQ(NL_VERSION(2, 7), NL_kOk);
    EXPECT_EQ(NL_VERSION(2, 5), NL_kBadVersion);

    NL_tConnId id = -1;
    ASSERT_EQ(NL_OPEN(&id), NL_kOk);
    EXPECT_GE(id, 0);
    NL_tStatus status;
    EXPECT_EQ(NL_STATUS(id, &status), NL_kOk);
    EXPECT_EQ(NL_CLOSE(id), NL_kOk);
    EXPECT_NE(NL_ABORT(id), NL_kOk);   // a closed endpoint is no longer in use

    EXPECT_EQ(NL_SETERROR(0x12345), NL_kOk);
    int32_t detail = 0;
    EXPECT_EQ(NL_GETERROR(&detail), NL_kOk);
    EXPECT_EQ(detail, 0x12345);
    char text[100] = {};
    EXPECT_EQ(NL_ESTR(NL_kNotLoaded, text, sizeof text), NL_kOk);
    EXPECT_GT(std::strlen(text), 0u);

    EXPECT_EQ(NL_RESET(), NL_kOk);
    using Stop = NL_tResult (*)();
    auto stop = reinterpret_cast<Stop>(win::GetProcAddress(lib, static_cast<win::WORD>(104)));
    EXPECT_EQ(stop(), NL_kOk);
    win::FreeLibrary(lib);
    EXPECT_EQ(NL_VERSION(2, 7), NL_kNotLoaded);   // unloaded: the bound exports are dropped
  }, {}, {}, kDll);
}

}  // namespace
KV_PROGRAM_END
