#include "app/config.h"

#include "app/build_info.h"
#include "app/service.h"

namespace tpn {

Config build_config() {
  Config c;
  c.product_name = kProductName;
  c.version = TPN_VERSION;
  c.version_major = TPN_VERSION_MAJOR;
  c.version_minor = TPN_VERSION_MINOR;
  c.version_patch = TPN_VERSION_PATCH;
  c.app_id = kAppId;
  c.package_name = kPackageName;
  c.description = kDescription;
  c.service_domain = kServiceDomain;
  c.member_host = member_host();
  c.schemes = {std::string(kDeepLinkScheme)};
  c.updater.endpoints = {https_url(c.service_domain, kManifestPath)};
  c.updater.public_key = TPN_UPDATE_PUBKEY;
  c.updater.installer_mode = InstallerMode::kPassive;
  c.updater.installer_kind = TPN_INSTALLER_KIND;
  return c;
}

}  // namespace tpn
