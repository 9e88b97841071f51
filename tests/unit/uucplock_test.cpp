// SPDX-License-Identifier: MIT
// The name a UUCP lock file bears: that of the device the path leads to.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "pc/host/uucplock.h"

namespace {

TEST(UucpLockName, IsTheDeviceTheLinkLeadsTo) {
  char tmpl[] = "/tmp/uucplock_test.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string a = dir + "/a", b = dir + "/b";
  ASSERT_EQ(mkdir(a.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(b.c_str(), 0700), 0);
  // Two links of one name in two folders, to two devices; a link to a link.
  ASSERT_EQ(symlink("/dev/null", (a + "/com1").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (b + "/com1").c_str()), 0);
  ASSERT_EQ(symlink((a + "/com1").c_str(), (b + "/tnc").c_str()), 0);
  struct Case {
    std::string path, name;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", "ttyUSB0"},  // there or not
      {"/dev/pts/8", "pts_8"},
      {"/dev/serial/by-id/usb-not-plugged-in", "serial_by-id_usb-not-plugged-in"},
      {a + "/com1", "null"},
      {b + "/com1", "zero"},
      {b + "/tnc", "null"},
      {dir + "/nothing/com1", "com1"},  // not there: the name it was given by
      {"com1", "com1"},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::uucp_lock_name(c.path), c.name) << c.path;
  for (const std::string& f : {b + "/tnc", b + "/com1", a + "/com1"}) unlink(f.c_str());
  rmdir(b.c_str());
  rmdir(a.c_str());
  rmdir(dir.c_str());
}

}  // namespace
