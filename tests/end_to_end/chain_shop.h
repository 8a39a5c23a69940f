// A fresh demo folder of a shop that belongs to a chain, with the vendor's
// services on loopback addresses of their own: the web service's stand-in
// names the branch (012, 演示分店) and grants access to a real FTP storage
// whose folder "backup/" takes the archives; the drive roots are folders of
// the test's own.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/demo_folder.h"
#include "tests/support/files.h"
#include "tests/support/ftp_server.h"
#include "tests/support/line_process.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_setting.h"

namespace testsupport {

class ChainShop {
 public:
  ChainShop()
      : folder(CREATE_APPDIR, CLIENT_STANDIN),
        storage(FTP_STANDIN, storageOptions(folder)),
        service(freeLoopbackAddress(80)),
        vendor({VENDOR_STANDIN, "--address", service, "--branch",
                reinterpret_cast<const char*>(u8"012,演示分店"), "--ftp-access",
                "shop,secret," + storage.address() + ":21|" + storage.address() + ":21,backup"}),
        host_("NORVEX_VENDOR_DEFAULT_HOST", service),
        hosts_("NORVEX_VENDOR_HOSTS", service + ",127.0.2.4,127.0.2.5"),
        data_("NORVEX_DATA_ROOT", folder.temp() + "data/"),
        system_("NORVEX_SYSTEM_ROOT", folder.temp() + "system/") {
    if (vendor.receive() != std::optional<std::string>("ready")) {
      throw std::runtime_error("the vendor service's stand-in did not start");
    }
    // The folder belongs to the chain: the service names its branch.
    std::string ini = readFile(app() + "config/config.ini");
    ini.replace(ini.find("url=\r"), 5, "url=" + service + "\r");
    ini.replace(ini.find("comname=\r"), 9, "comname=DEMO01\r");
    writeFile(app() + "config/config.ini", ini);
  }

  const std::string& app() const { return folder.app(); }
  // What the FTP storage holds under an archive's name.
  std::string uploaded(const std::string& archive) const {
    return readFile(folder.temp() + "storage/backup/" +
                    std::filesystem::path(archive).filename().string());
  }

  DemoFolder folder;
  FtpServer storage;
  const std::string service;
  LineProcess vendor;

 private:
  static FtpServerOptions storageOptions(const DemoFolder& folder) {
    std::filesystem::create_directories(folder.temp() + "storage/backup");
    return {.root = folder.temp() + "storage", .user = "shop", .password = "secret"};
  }

  ScopedSetting host_, hosts_, data_, system_;
};

}  // namespace testsupport
