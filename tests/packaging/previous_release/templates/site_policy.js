// The installer's custom action for the site lock's policy. The public property ALLOWEDSITES
// ("https://a.example;https://*.b.example") is split at ";" (blanks around an origin and empty
// parts dropped; the origins themselves are judged by the controls), and the multi-string value
// AllowedSites listing one origin per string is added to the installation's registry rows, one
// row for each of the installer's policy components (SitePolicy32, and SitePolicy64 in the x64
// installer), whose condition holds the same property. The rows are temporary: removal deletes
// the policy's key through the components' own rows.
function SplitAllowedSites() {
  var parts = String(Session.Property("ALLOWEDSITES")).split(";");
  var origins = [];
  for (var i = 0; i < parts.length; i++) {
    var origin = parts[i].replace(/^\s+|\s+$/g, "");
    if (origin.length == 0) continue;
    // The value is formatted text: brackets (an IPv6 host) are written as [\[] and [\]].
    origins.push(origin.replace(/[\[\]]/g, function (c) { return "[\\" + c + "]"; }));
  }
  if (origins.length == 0) return 1;  // IDOK: nothing to write
  // [~] at both ends: the list replaces any value already there.
  var value = "[~]" + origins.join("[~]") + "[~]";
  var components = ["SitePolicy32", "SitePolicy64"];
  for (var c = 0; c < components.length; c++) {
    var query = Session.Database.OpenView(
        "SELECT `Component` FROM `Component` WHERE `Component` = '" + components[c] + "'");
    query.Execute();
    var present = query.Fetch();
    query.Close();
    if (!present) continue;
    var insert = Session.Database.OpenView(
        "INSERT INTO `Registry` (`Registry`, `Root`, `Key`, `Name`, `Value`, `Component_`) " +
        "VALUES (?, ?, ?, ?, ?, ?) TEMPORARY");
    var row = Session.Installer.CreateRecord(6);
    row.StringData(1) = "AllowedSites." + components[c];
    row.IntegerData(2) = 2;  // HKEY_LOCAL_MACHINE
    row.StringData(3) = "SOFTWARE\\Policies\\Fingerprint and Card-Swipe Controls";
    row.StringData(4) = "AllowedSites";
    row.StringData(5) = value;
    row.StringData(6) = components[c];
    insert.Execute(row);
    insert.Close();
  }
  return 1;  // IDOK
}
