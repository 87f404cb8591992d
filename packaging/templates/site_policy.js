// The installer's custom action for the site lock's policy (the AllowedSites value), run before
// CostFinalize at every install, upgrade, repair and removal. It decides what the policy
// becomes and adds temporary registry rows to the components SitePolicy (the value) and
// SitePolicyRecord (this installation's note of the list it wrote, in its own registry view);
// the standard actions then write the rows of components being installed and delete those of
// components being removed. The properties it reads:
//   ALLOWEDSITES           the list given to msiexec: "https://a.example; https://*.b.example"
//   SITEPOLICY_MINE        the list this product's installation wrote, SITEPOLICY_OTHER the
//                          list the other architecture's installation wrote (registry searches
//                          of the notes, REG_SZ "origin;origin")
//   SitePolicyKey, SitePolicyValue, SitePolicyRecordKey, SitePolicyRecordValue: the names
// The policy there now is read here (a registry search does not read a multi-string value
// everywhere); the policy key is one key for both registry views.
// The rules:
//   - a given list is checked first: an entry that is not a web origin fails the installation
//     before anything has changed, with one line in the log naming it;
//   - a given list is written, and noted as this installation's;
//   - without one, the list this product wrote is kept (upgrade) or put back (repair) unless
//     the policy has since become another one, which is then an administrator's and stays;
//   - an upgrade writes back a policy it found that the older product's removal may delete
//     (1.0.0.1, which kept no note, deletes the policy's key at its removal), as an
//     administrator's: nothing says whether that release wrote it, so it is never taken as this
//     installation's;
//   - a removal deletes the value only when it is still the list this installation wrote and
//     the other architecture's installation has not written one (the key is shared by both);
//     a removal by an upgrade leaves it to the newer product.

var kOk = 1, kFailure = 3;  // IDOK, IDABORT: the installation fails

function Prop(name) {
  return String(Session.Property(name));
}

function Log(text) {
  var record = Session.Installer.CreateRecord(0);
  // The line is the record's template, which is formatted: brackets written as [\[] and [\]].
  record.StringData(0) = ("SitePolicy: " + text).replace(/[\[\]]/g, function (c) {
    return "[\\" + c + "]";
  });
  Session.Message(0x04000000, record);  // msiMessageTypeInfo: a line of the log
}

// The strings of a value as read: a note ("a;b"), or a multi-string as the installer gives it
// (its strings apart by a line end, "[~]" or a NUL), empty ones left out; null for no value.
function ParseValue(raw) {
  if (raw === null || raw.length == 0) return null;
  var parts = raw.split(/\[~\]|[\u0000\r\n;]/);
  var list = [];
  for (var i = 0; i < parts.length; i++) if (parts[i].length > 0) list.push(parts[i]);
  return list;
}

// The policy value there now, null when there is none.
function PolicyNow() {
  try {
    return String(Session.Installer.RegistryValue(2 /* HKEY_LOCAL_MACHINE */,
                                                  Prop("SitePolicyKey"), Prop("SitePolicyValue")));
  } catch (e) {
    return null;  // no key or no value
  }
}

function Same(a, b) {
  if (a === null || b === null) return a === b;
  return a.join("\n").toLowerCase() == b.join("\n").toLowerCase();
}

// A web origin as the controls match it: http or https, a host name (its first label may be
// "*" for every host below the rest), an IPv6 address in brackets, an optional port 1-65535,
// nothing after but an optional "/".
function IsOrigin(entry) {
  var m = /^https?:\/\/((\*\.)?[a-z0-9_]([a-z0-9_-]*[a-z0-9_])?(\.[a-z0-9_]([a-z0-9_-]*[a-z0-9_])?)*|\[[0-9a-f:.]+\])(:([0-9]{1,5}))?\/?$/i.exec(entry);
  if (!m) return false;
  return m[7] === undefined || m[7] === "" || (Number(m[7]) >= 1 && Number(m[7]) <= 65535);
}

// The given list split at ";", blanks around an entry and empty parts dropped; null after
// logging the first entry that is not an origin.
function GivenList(text) {
  var parts = text.split(";");
  var list = [];
  for (var i = 0; i < parts.length; i++) {
    var entry = parts[i].replace(/^\s+|\s+$/g, "");
    if (entry.length == 0) continue;
    if (!IsOrigin(entry)) {
      Log("ALLOWEDSITES entry \"" + entry + "\" is not a web origin (https://host, " +
          "https://*.domain or http://host:port); nothing was installed");
      return null;
    }
    list.push(entry);
  }
  if (list.length == 0) {
    Log("ALLOWEDSITES \"" + text + "\" names no web origin; nothing was installed");
    return null;
  }
  return list;
}

// The list as formatted text, its strings joined by `separator`; brackets (an IPv6 host)
// written as [\[] and [\]].
function Formatted(list, separator) {
  var strings = [];
  for (var i = 0; i < list.length; i++)
    strings.push(list[i].replace(/[\[\]]/g, function (c) { return "[\\" + c + "]"; }));
  return strings.join(separator);
}

function AddRow(id, component, key, name, value) {
  var insert = Session.Database.OpenView(
      "INSERT INTO `Registry` (`Registry`, `Root`, `Key`, `Name`, `Value`, `Component_`) " +
      "VALUES (?, ?, ?, ?, ?, ?) TEMPORARY");
  var row = Session.Installer.CreateRecord(6);
  row.StringData(1) = id;
  row.IntegerData(2) = 2;  // HKEY_LOCAL_MACHINE
  row.StringData(3) = key;
  row.StringData(4) = name;
  row.StringData(5) = value;
  row.StringData(6) = component;
  insert.Execute(row);
  insert.Close();
}

function PolicyRow(list) {
  // A multi-string: [~] around and between the strings, so that it replaces any value there.
  AddRow("SitePolicy.Value", "SitePolicy", Prop("SitePolicyKey"), Prop("SitePolicyValue"),
         "[~]" + Formatted(list, "[~]") + "[~]");
}

function RecordRow(list) {
  AddRow("SitePolicy.Record", "SitePolicyRecord", Prop("SitePolicyRecordKey"),
         Prop("SitePolicyRecordValue"), Formatted(list, ";"));
}

function Describe(list) {
  return list === null ? "none" : "\"" + list.join(";") + "\"";
}

function SitePolicy() {
  var now = ParseValue(PolicyNow());
  var mine = ParseValue(Prop("SITEPOLICY_MINE"));
  var other = ParseValue(Prop("SITEPOLICY_OTHER"));
  var upgrading = Prop("WIX_UPGRADE_DETECTED").length > 0;

  if (/^all$/i.test(Prop("REMOVE"))) {
    if (mine !== null) RecordRow(mine);  // the note goes with the installation
    if (Prop("UPGRADINGPRODUCTCODE").length > 0) {
      Log("removed by an upgrade: the policy (" + Describe(now) + ") is left to the newer product");
    } else if (mine !== null && Same(now, mine) && other === null) {
      PolicyRow(mine);
      Log("the policy this installation wrote (" + Describe(mine) + ") is removed");
    } else {
      Log("the policy (" + Describe(now) + ") stays: this installation wrote " + Describe(mine) +
          ", the other architecture's " + Describe(other));
    }
    return kOk;
  }

  var given = Prop("ALLOWEDSITES");
  var list = null, own = false;
  if (/\S/.test(given)) {
    list = GivenList(given);
    if (list === null) return kFailure;
    own = true;
  } else if (mine !== null && (now === null || Same(now, mine))) {
    list = mine;  // kept through an upgrade, put back by a repair
    own = true;
  } else if (upgrading && now !== null) {
    list = now;   // the older product's removal may take it: written back, not noted
  }
  if (list === null) {
    Log("no list given or kept; the policy (" + Describe(now) + ") is left as it is");
    return kOk;
  }
  PolicyRow(list);
  if (own) RecordRow(list);
  Session.Property("SITEPOLICY_WRITE") = "1";
  Log("the policy becomes " + Describe(list) + (own ? ", noted as this installation's" :
                                                    ", an administrator's, not noted"));
  return kOk;
}
