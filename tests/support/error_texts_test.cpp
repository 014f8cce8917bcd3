#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/ErrorTexts.h"

namespace k2f {
namespace {

struct ErrnoCase {
    int error;
    ErrorKind kind;
    const char* text;  // for the system text "sys"
};

class ErrorTextsTest : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrorTextsTest, CommonCausesReadInChineseWithTheSystemsTextAfterThem) {
    const ErrnoCase& c = GetParam();
    EXPECT_EQ(ErrorKindOfErrno(c.error), c.kind);
    EXPECT_EQ(SystemErrorText(ErrorKindOfErrno(c.error), "sys"), c.text);
}

// Several numbers may share a kind, as ENOENT and ENOTDIR do. EINVAL falls under Other, which has
// no phrase, so the system text stands alone without brackets.
INSTANTIATE_TEST_SUITE_P(Errno, ErrorTextsTest,
                         ::testing::Values(ErrnoCase{ENOENT, ErrorKind::NotFound, "找不到该文件或设备（sys）"},
                                           ErrnoCase{ENOTDIR, ErrorKind::NotFound, "找不到该文件或设备（sys）"},
                                           ErrnoCase{EACCES, ErrorKind::PermissionDenied, "没有访问权限（sys）"},
                                           ErrnoCase{EPERM, ErrorKind::PermissionDenied, "没有访问权限（sys）"},
                                           ErrnoCase{EROFS, ErrorKind::ReadOnlyFileSystem, "文件系统是只读的（sys）"},
                                           ErrnoCase{ENOSPC, ErrorKind::NoSpace, "磁盘空间不足（sys）"},
                                           ErrnoCase{EIO, ErrorKind::InputOutput,
                                                     "输入/输出错误，介质可能已损坏（sys）"},
                                           ErrnoCase{EISDIR, ErrorKind::IsFolder, "这是一个文件夹，不是文件（sys）"},
                                           ErrnoCase{EBUSY, ErrorKind::Busy, "设备或文件正被占用（sys）"},
                                           ErrnoCase{EINVAL, ErrorKind::Other, "sys"}));

TEST(ErrorTexts, PermissionDeniedOnADeviceSaysHowToGetTheRight) {
    const std::string text = SystemErrorText(ErrorKind::PermissionDenied, "Permission denied", ErrorSubject::Device);
    // With a start of 0, rfind can match at index 0 alone, so this tests the beginning of the
    // text. The other checks leave the exact wording free.
    EXPECT_EQ(text.rfind("没有访问权限", 0), 0u) << text;
    EXPECT_NE(text.find("root"), std::string::npos) << text;
    EXPECT_NE(text.find("disk 组"), std::string::npos) << text;
    EXPECT_NE(text.find("（Permission denied）"), std::string::npos) << text;
}

}  // namespace
}  // namespace k2f
