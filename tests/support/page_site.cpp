// The page site's objects, written against the interfaces' C declarations: the browser object
// and the document fill in only the few methods a control asks of them (the rest of their
// method tables are never called and stay empty).
#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <ole2.h>
#include <exdisp.h>
#include <mshtml.h>
#include <servprov.h>
#include <shlguid.h>

#include <cstddef>
#include <new>
#include <string>

#include "page_site.h"

namespace test_support {
namespace {

// Recovers the owning object from a pointer to one of its embedded interface members by stepping
// back that member's offset; e.g. OfDocument subtracts offsetof(Document, document), the distance
// past the container member.
template <class Object, class Interface>
Object* Owner(Interface* itf, size_t offset) {
  return reinterpret_cast<Object*>(reinterpret_cast<char*>(itf) - offset);
}

// Answers a URL getter: a null BSTR with S_OK when the object was made without a URL, otherwise a
// fresh copy that the caller frees. An empty url gives an empty, non-null BSTR, and E_OUTOFMEMORY
// comes only from a failed allocation.
HRESULT UrlText(bool isNull, const std::wstring& url, BSTR* out) {
  if (!out) return E_POINTER;
  *out = isNull ? nullptr : SysAllocStringLen(url.data(), static_cast<UINT>(url.size()));
  return isNull || *out ? S_OK : E_OUTOFMEMORY;
}

// --- The browser object -------------------------------------------------------------------
struct Browser {
  // The pointer handed out for every browser interface; Owner maps it back to this Browser.
  IWebBrowser2 itf;
  // Starts at one, the reference the Site keeps; the Release that brings it to zero deletes the
  // Browser.
  LONG refs = 1;
  bool nullUrl = true;
  std::wstring url;
};

// One interface pointer answers every accepted IID, since IWebBrowser2 extends IWebBrowserApp,
// IWebBrowser and IDispatch; any other IID leaves *out null.
HRESULT STDMETHODCALLTYPE BrowserQueryInterface(IWebBrowser2* self, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDispatch) &&
      !IsEqualIID(iid, IID_IWebBrowser) && !IsEqualIID(iid, IID_IWebBrowserApp) &&
      !IsEqualIID(iid, IID_IWebBrowser2))
    return E_NOINTERFACE;
  *out = self;
  IWebBrowser2_AddRef(self);
  return S_OK;
}
ULONG STDMETHODCALLTYPE BrowserAddRef(IWebBrowser2* self) {
  return InterlockedIncrement(&Owner<Browser>(self, offsetof(Browser, itf))->refs);
}
ULONG STDMETHODCALLTYPE BrowserRelease(IWebBrowser2* self) {
  Browser* b = Owner<Browser>(self, offsetof(Browser, itf));
  const ULONG left = InterlockedDecrement(&b->refs);
  if (left == 0) delete b;
  return left;
}
HRESULT STDMETHODCALLTYPE BrowserLocationUrl(IWebBrowser2* self, BSTR* url) {
  Browser* b = Owner<Browser>(self, offsetof(Browser, itf));
  return UrlText(b->nullUrl, b->url, url);
}

IWebBrowser2Vtbl MakeBrowserTable() {
  IWebBrowser2Vtbl table{};
  table.QueryInterface = BrowserQueryInterface;
  table.AddRef = BrowserAddRef;
  table.Release = BrowserRelease;
  table.get_LocationURL = BrowserLocationUrl;
  return table;
}
// Built once at static initialisation and shared by every Browser, whose lpVtbl points at it.
IWebBrowser2Vtbl browserTable = MakeBrowserTable();

// --- The document: the site's container and the page's document in one object ------------
struct Document {
  // Both interfaces share refs, so the Document lives until the last reference through either of
  // them is released.
  IOleContainer container;
  IHTMLDocument2 document;
  LONG refs = 1;
  bool nullUrl = true;
  std::wstring url;
};

// IUnknown maps to the container member, so the object's identity is the same whichever interface
// the query came through; IDispatch maps to the HTML document. Each success adds one reference to
// the shared count.
HRESULT DocumentQuery(Document* d, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IParseDisplayName) ||
      IsEqualIID(iid, IID_IOleContainer)) {
    *out = &d->container;
  } else if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IHTMLDocument) ||
             IsEqualIID(iid, IID_IHTMLDocument2)) {
    *out = &d->document;
  } else {
    return E_NOINTERFACE;
  }
  InterlockedIncrement(&d->refs);
  return S_OK;
}
ULONG DocumentRelease(Document* d) {
  const ULONG left = InterlockedDecrement(&d->refs);
  if (left == 0) delete d;
  return left;
}
Document* OfContainer(IOleContainer* c) {
  return Owner<Document>(c, offsetof(Document, container));
}
Document* OfDocument(IHTMLDocument2* h) {
  return Owner<Document>(h, offsetof(Document, document));
}

HRESULT STDMETHODCALLTYPE ContainerQueryInterface(IOleContainer* self, REFIID iid, void** out) {
  return DocumentQuery(OfContainer(self), iid, out);
}
ULONG STDMETHODCALLTYPE ContainerAddRef(IOleContainer* self) {
  return InterlockedIncrement(&OfContainer(self)->refs);
}
ULONG STDMETHODCALLTYPE ContainerRelease(IOleContainer* self) {
  return DocumentRelease(OfContainer(self));
}
// Display-name parsing and enumeration are not offered: the out pointer is nulled when given, and
// E_NOTIMPL is returned.
HRESULT STDMETHODCALLTYPE ContainerParse(IOleContainer*, IBindCtx*, LPOLESTR, ULONG*,
                                         IMoniker** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE ContainerEnum(IOleContainer*, DWORD, IEnumUnknown** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
// Lock requests succeed without keeping any state.
HRESULT STDMETHODCALLTYPE ContainerLock(IOleContainer*, BOOL) { return S_OK; }

HRESULT STDMETHODCALLTYPE HtmlQueryInterface(IHTMLDocument2* self, REFIID iid, void** out) {
  return DocumentQuery(OfDocument(self), iid, out);
}
ULONG STDMETHODCALLTYPE HtmlAddRef(IHTMLDocument2* self) {
  return InterlockedIncrement(&OfDocument(self)->refs);
}
ULONG STDMETHODCALLTYPE HtmlRelease(IHTMLDocument2* self) {
  return DocumentRelease(OfDocument(self));
}
// Null when CreatePageSite was given no documentUrl, otherwise a copy of it.
HRESULT STDMETHODCALLTYPE HtmlUrl(IHTMLDocument2* self, BSTR* url) {
  Document* d = OfDocument(self);
  return UrlText(d->nullUrl, d->url, url);
}

IOleContainerVtbl MakeContainerTable() {
  IOleContainerVtbl table{};
  table.QueryInterface = ContainerQueryInterface;
  table.AddRef = ContainerAddRef;
  table.Release = ContainerRelease;
  table.ParseDisplayName = ContainerParse;
  table.EnumObjects = ContainerEnum;
  table.LockContainer = ContainerLock;
  return table;
}
IOleContainerVtbl containerTable = MakeContainerTable();

IHTMLDocument2Vtbl MakeHtmlTable() {
  IHTMLDocument2Vtbl table{};
  table.QueryInterface = HtmlQueryInterface;
  table.AddRef = HtmlAddRef;
  table.Release = HtmlRelease;
  table.get_URL = HtmlUrl;
  return table;
}
IHTMLDocument2Vtbl htmlTable = MakeHtmlTable();

// --- The site ---------------------------------------------------------------------------------
struct Site {
  // The identity interface: CreatePageSite hands out this member, and SiteQuery maps IUnknown to
  // it.
  IOleClientSite site;
  IServiceProvider services;
  LONG refs = 1;
  // Copied from options.browser; when false, IServiceProvider is refused, so a control cannot
  // reach the browser through this site.
  bool offersServices = false;
  Browser* browser = nullptr;    // one reference, or none
  Document* document = nullptr;  // one reference, or none
  // Drops the one reference the site holds on each; a control still holding its own reference
  // keeps that object alive after the site is gone.
  ~Site() {
    if (browser) IWebBrowser2_Release(&browser->itf);
    if (document) IOleContainer_Release(&document->container);
  }
};

Site* OfSite(IOleClientSite* s) { return Owner<Site>(s, offsetof(Site, site)); }
Site* OfServices(IServiceProvider* s) { return Owner<Site>(s, offsetof(Site, services)); }

HRESULT SiteQuery(Site* s, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // IServiceProvider is answered only when the site offers services; everything else but the
  // client site is E_NOINTERFACE.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
    *out = &s->site;
  } else if (s->offersServices && IsEqualIID(iid, IID_IServiceProvider)) {
    *out = &s->services;
  } else {
    return E_NOINTERFACE;
  }
  InterlockedIncrement(&s->refs);
  return S_OK;
}
ULONG SiteRelease(Site* s) {
  const ULONG left = InterlockedDecrement(&s->refs);
  if (left == 0) delete s;
  return left;
}

HRESULT STDMETHODCALLTYPE ClientQueryInterface(IOleClientSite* self, REFIID iid, void** out) {
  return SiteQuery(OfSite(self), iid, out);
}
ULONG STDMETHODCALLTYPE ClientAddRef(IOleClientSite* self) {
  return InterlockedIncrement(&OfSite(self)->refs);
}
ULONG STDMETHODCALLTYPE ClientRelease(IOleClientSite* self) { return SiteRelease(OfSite(self)); }
HRESULT STDMETHODCALLTYPE ClientSaveObject(IOleClientSite*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE ClientGetMoniker(IOleClientSite*, DWORD, DWORD, IMoniker** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}
// Without a document, *out stays null and E_NOINTERFACE is returned; otherwise the caller gets the
// container with a new reference of its own.
HRESULT STDMETHODCALLTYPE ClientGetContainer(IOleClientSite* self, IOleContainer** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Site* s = OfSite(self);
  if (!s->document) return E_NOINTERFACE;
  *out = &s->document->container;
  IOleContainer_AddRef(*out);
  return S_OK;
}
// Requests to show the object succeed as no-ops, while RequestNewObjectLayout below is refused.
HRESULT STDMETHODCALLTYPE ClientShowObject(IOleClientSite*) { return S_OK; }
HRESULT STDMETHODCALLTYPE ClientOnShowWindow(IOleClientSite*, BOOL) { return S_OK; }
HRESULT STDMETHODCALLTYPE ClientRequestLayout(IOleClientSite*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE ServicesQueryInterface(IServiceProvider* self, REFIID iid, void** out) {
  return SiteQuery(OfServices(self), iid, out);
}
ULONG STDMETHODCALLTYPE ServicesAddRef(IServiceProvider* self) {
  return InterlockedIncrement(&OfServices(self)->refs);
}
ULONG STDMETHODCALLTYPE ServicesRelease(IServiceProvider* self) {
  return SiteRelease(OfServices(self));
}
// Only SID_SWebBrowserApp is served, and only with a browser; the requested iid then goes through
// the browser's QueryInterface, so IID_IWebBrowser2 succeeds and IID_IHTMLDocument2 gives
// E_NOINTERFACE.
HRESULT STDMETHODCALLTYPE ServicesQueryService(IServiceProvider* self, REFGUID service,
                                               REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Site* s = OfServices(self);
  if (!IsEqualGUID(service, SID_SWebBrowserApp) || !s->browser) return E_NOINTERFACE;
  return IWebBrowser2_QueryInterface(&s->browser->itf, iid, out);
}

IOleClientSiteVtbl MakeClientTable() {
  IOleClientSiteVtbl table{};
  table.QueryInterface = ClientQueryInterface;
  table.AddRef = ClientAddRef;
  table.Release = ClientRelease;
  table.SaveObject = ClientSaveObject;
  table.GetMoniker = ClientGetMoniker;
  table.GetContainer = ClientGetContainer;
  table.ShowObject = ClientShowObject;
  table.OnShowWindow = ClientOnShowWindow;
  table.RequestNewObjectLayout = ClientRequestLayout;
  return table;
}
IOleClientSiteVtbl clientTable = MakeClientTable();

IServiceProviderVtbl MakeServicesTable() {
  IServiceProviderVtbl table{};
  table.QueryInterface = ServicesQueryInterface;
  table.AddRef = ServicesAddRef;
  table.Release = ServicesRelease;
  table.QueryService = ServicesQueryService;
  return table;
}
IServiceProviderVtbl servicesTable = MakeServicesTable();

}  // namespace

// Returns the site's IOleClientSite holding the single reference refs starts at; the caller's
// final release deletes the Site, and its destructor releases the browser and document it holds.
long CreatePageSite(const PageSiteOptions& options, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Site* site = new (std::nothrow) Site;
  if (!site) return E_OUTOFMEMORY;
  site->site.lpVtbl = &clientTable;
  site->services.lpVtbl = &servicesTable;
  // The same flag decides both whether IServiceProvider is offered and whether a browser exists.
  site->offersServices = options.browser;
  if (options.browser) {
    site->browser = new Browser;
    site->browser->itf.lpVtbl = &browserTable;
    // A null browserUrl leaves nullUrl set, so get_LocationURL yields a null BSTR; an empty string
    // instead yields an empty one.
    site->browser->nullUrl = !options.browserUrl;
    if (options.browserUrl) site->browser->url = options.browserUrl;
  }
  if (options.document) {
    site->document = new Document;
    site->document->container.lpVtbl = &containerTable;
    site->document->document.lpVtbl = &htmlTable;
    // As for the browser, a null documentUrl makes the document's get_URL answer with a null BSTR.
    site->document->nullUrl = !options.documentUrl;
    if (options.documentUrl) site->document->url = options.documentUrl;
  }
  *out = &site->site;
  return S_OK;
}

}  // namespace test_support
