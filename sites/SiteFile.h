// The text of the sites file, one file of its own in the settings folder:
//
//   # comment lines start with '#'; blank lines are ignored
//   Format=1
//   [Folder]
//   Path=Work/Clients           a folder, kept also while it is empty
//   [Site]
//   Id=3f09c2d4a1b87e65         stable; the keyring keeps the password under it
//   Name=Build server
//   Folder=Work                 "" or absent: the top level
//   Protocol=ftpes              ftp (TLS when offered), ftp-plain, ftpes, ftps, sftp
//   Host=ftp.example.org
//   Port=2121                   absent or 0: 21, 990 for ftps, 22 for sftp
//   User=alice                  absent: anonymous
//   Password=keyring            none, ask or keyring; never the password itself
//   NameEncoding=windows-1251   absent: told from the names
//   TransferMode=passive        default, passive, active, passive-then-active
//   MostTransfers=2             absent or 0: the general setting
//   KeepLoginSeconds=300        absent: the general setting
//   KeepAliveSeconds=0          a NOOP this often while the login is kept; 0 none;
//                               absent: the general setting
//   TimeZoneOffsetMinutes=-60
//   RemoteFolder=/pub
//   LocalFolder=/home/alice/Downloads
//   Comment=two\nlines
//
// UTF-8, one "Key=value" a line. In a value "\\", "\n", "\r" and "\t" stand for a
// backslash, a line feed, a carriage return and a tab; everything else is as written,
// blanks included. A key this version does not know is kept and written back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sites/Site.h"

namespace sites {

inline constexpr int SiteFileFormat = 1;

std::string formatSites(const SiteList& list);
// nullopt for a text that is not a sites file, with the reason and its line in *error.
std::optional<SiteList> parseSites(std::string_view text, std::string* error);

}  // namespace sites
