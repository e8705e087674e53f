/*
 * Builds SOAP requests for a SharePoint server, chooses the service path each one goes to, and
 * uses both to find the web that holds a page. BeginSoapCall has to run before AddSoapParameter,
 * which hangs its element under the method element created there; Body then serialises the
 * finished tree. The head helper reads the same SoapCall for the path and the headers.
 * HttpUrl::WebUrl runs the lookup command and caches its answer, and ServerRelativeWebUrl cuts the
 * origin off that answer.
 */
#include "http/soap_request.h"

#include "http/http_request.h"
#include "http/run_http_command.h"
#include "base/host_api.h"
#include "base/plugin_messages.h"
#include "unicode/utf.h"
#include "resources/resource_ids.h"

const char16_t kSharePointSoapNamespace[] = u"http://schemas.microsoft.com/sharepoint/soap/";

namespace {

constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Clears both pointers, because the method element belongs to the document and would dangle once
// that is released.
void ReleaseDocument(SoapCall& call) {
  if (call.document) HOST(126, 5, call.document);
  call.document = nullptr;
  call.methodElement = nullptr;
}

}  // namespace

CSOAPpkgBuilder::~CSOAPpkgBuilder() {
  if (soapCall) ReleaseDocument(*soapCall);
}

void BeginSoapCall(CSOAPpkgBuilder& body, const std::u16string& method, int32_t service) {
  // A builder can be used for a second call. SoapCall holds a raw document handle and has no
  // destructor to release it, so that happens here before the struct is replaced.
  if (body.soapCall) ReleaseDocument(*body.soapCall);
  body.soapCall = std::make_unique<SoapCall>();
  SoapCall& call = *body.soapCall;
  call.service = service;
  call.namespaceUri = kSharePointSoapNamespace;
  call.method = method;

  call.document = HOST(126, 3, "soap:Envelope");
  // Leaves methodElement null, which makes AddSoapParameter return false and Body return null.
  if (!call.document) return;
  HOST(126, 29, call.document, nullptr, "xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  HOST(126, 29, call.document, nullptr, "xmlns:xsd", "http://www.w3.org/2001/XMLSchema");
  HOST(126, 29, call.document, nullptr, "xmlns:soap", "http://schemas.xmlsoap.org/soap/envelope/");
  PhXmlNode soapBody = HOST(126, 2, call.document, "soap:Body");
  HOST(126, 33, call.document, nullptr, soapBody);

  CHostByteString methodName;
  HOST(17, 4, methodName.Get(), method.c_str());
  call.methodElement = HOST(126, 2, call.document, methodName.Chars());
  std::string ns = unicode::Utf16ToUtf8(call.namespaceUri);
  // Declared as the default namespace, so the unprefixed parameter elements placed under the
  // method fall into it too.
  HOST(126, 29, call.document, call.methodElement, "xmlns", ns.c_str());
  HOST(126, 33, call.document, soapBody, call.methodElement);
}

bool AddSoapParameter(CSOAPpkgBuilder& body, const char* name, const std::u16string& value) {
  if (!body.soapCall || !body.soapCall->methodElement) return false;
  SoapCall& call = *body.soapCall;
  PhXmlNode element = HOST(126, 2, call.document, name);
  HOST(126, 36, element, value.c_str());
  HOST(126, 33, call.document, call.methodElement, element);
  return true;
}

// The action is the namespace and the method joined without a separator; this works because the
// namespace constant already ends in a slash.
std::u16string CSOAPpkgBuilder::BodyHeaders() {
  if (!soapCall) return {};
  return u"Content-Type: text/xml; charset=utf-8\r\nSOAPAction: \"" + soapCall->namespaceUri + soapCall->method +
         u"\"\r\n";
}

// Rebuilds `content` on each call and returns its handle, so the builder must outlive the use of
// the result. BodyLength reads the same member and gives this text's length only after Body has
// run.
PhByteString CSOAPpkgBuilder::Body() {
  if (!soapCall || !soapCall->document) return nullptr;
  CHostByteString serialised;
  HOST(126, 39, soapCall->document, serialised.Get());
  HOST(17, 13, content.Get(), kXmlDeclaration);
  HOST(17, 14, content.Get(), serialised.Chars(), serialised.Length());
  return content.Get();
}

std::u16string CSOAPpkgHeadHelper::ObjectName() {
  if (!site) return {};
  int32_t code = body && body->soapCall ? body->soapCall->service : 0;
  switch (code) {
    // The web lookup itself is service 3, so this path must not need the web URL: going through
    // ServerRelativeWebUrl would start another lookup, and so on without end.
    case 3: case 16: return site->FolderPath() + u"_vti_bin/Webs.asmx";
    case 4: case 5: case 6: case 17: return site->FolderPath() + u"_vti_bin/Lists.asmx";
    // For a web at the server root ServerRelativeWebUrl gives an empty string, and the leading
    // slash here still makes "/_vti_bin/SiteData.asmx". It throws CHttpRequestFailure when the
    // lookup fails.
    case 7: return site->ServerRelativeWebUrl(command) + u"/_vti_bin/SiteData.asmx";
    case 11: return site->ServerRelativeWebUrl(command) + u"/_vti_bin/Versions.asmx";
    case 13: case 14: return site->ServerRelativeWebUrl(command) + u"/_vti_bin/taxonomyclientservice.asmx";
    case 15: return site->ServerRelativeWebUrl(command) + u"/_vti_bin/People.asmx";
    case 1: case 2: case 8: case 9: case 10: case 12:
      return site->ServerRelativeWebUrl(command) + u"/_vti_bin/Lists.asmx";
    default: return site->ServerRelativeWebUrl(command);
  }
}

void CSOAPpkgHeadHelper::Headers(std::u16string& out) {
  if (body) out += body->BodyHeaders();
  CHttpHeadHelper::Headers(out);
}

CWebURLFromPageURLCmd::CWebURLFromPageURLCmd(HttpUrl* page) : CHttpSOAPCommand(page), result(HOST(18, 0)) {
  PresetMessageIds(kStringWebNetworkError, 0, kStringWebServerConfiguration);
}

CWebURLFromPageURLCmd::~CWebURLFromPageURLCmd() {
  if (result) HOST(18, 3, result);
}

bool CWebURLFromPageURLCmd::BuildSoapRequest(CSOAPpkgBuilder& body) {
  BeginSoapCall(body, u"WebUrlFromPageUrl", 3);
  return AddSoapParameter(body, "pageUrl", site ? site->Text() : std::u16string());
}

void CWebURLFromPageURLCmd::Execute() {
  CSOAPpkgBuilder body;
  BuildSoapRequest(body);
  CSOAPpkgHeadHelper head(&body);

  // The lookup runs while another request is being built: it borrows the
  // shared holder with a connection record of its own and hands it back.
  HttpRequestHolder& holder = SharedRequestHolder();
  HttpRequestHolder saved;
  saved.current = holder.current;
  // Moving the connection out leaves the holder without one, so the lookup cannot disturb the
  // outer request's record.
  saved.connection = std::move(holder.connection);
  holder.current = nullptr;

  if (!RunHttpCommand(&head, site, holder, this, &body)) {
    failed = true;
    // A declined prompt silences the command that asked for the lookup too.
    if (holder.connection && holder.connection->cancelledByUser && delegate) delegate->reported = true;
  } else {
    // Descends Body, response, result; a null at any level skips the deeper searches and ends in
    // the unknown error below.
    PhXmlNode soapBody = HOST(126, 23, responseDocument, nullptr, "", "Body");
    PhXmlNode response = soapBody ? HOST(126, 23, responseDocument, soapBody, "", "WebUrlFromPageUrlResponse") : nullptr;
    PhXmlNode answer = response ? HOST(126, 23, responseDocument, response, "", "WebUrlFromPageUrlResult") : nullptr;
    if (!answer || !HOST(126, 21, answer, result)) {
      ReportUnknownError();
      failed = true;
    }
  }

  // The lookup's connection goes first, then the outer one returns, and the outer command's raw
  // pointer is aimed at it again.
  holder.connection.reset();
  holder.current = saved.current;
  holder.connection = std::move(saved.connection);
  if (holder.current) holder.current->connection = holder.connection.get();
}

// A server that answered with a status gets the "URL could not be reached"
// warning, through the command that asked, and only once.
void CWebURLFromPageURLCmd::ReportFailure() {
  // Without an HTTP status there was no answer to describe, so the base class reports the failure.
  if (!errorRecord || errorRecord->httpStatus == 0) {
    CHttpSOAPCommand::ReportFailure();
    return;
  }
  CHttpErrorHandler& target = delegate ? *delegate : *this;
  if (!messagesEnabled || !target.messagesEnabled || target.reported) return;
  ShowPluginMessage(LoadPluginString(kStringUrlUnreachable), kStyleWarning, target.messageOwner);
  target.reported = true;
}

// An empty cache means "not known", so a failed lookup is tried again on the next call.
std::u16string HttpUrl::WebUrl(CHttpCommand* reporting) {
  if (!webUrlCache_.empty()) return webUrlCache_;
  CWebURLFromPageURLCmd lookup(this);
  if (reporting) lookup.delegate = reporting;
  lookup.Execute();
  if (lookup.failed) return {};
  const PhWChar* chars = HOST(18, 42, lookup.result);
  webUrlCache_ = chars ? chars : u"";
  return webUrlCache_;
}

// With an origin of 20 characters and a web URL of 31, the last 11 are returned. Equal lengths
// pass the check and give an empty string, the root web.
std::u16string HttpUrl::ServerRelativeWebUrl(CHttpCommand* reporting) {
  std::u16string web = WebUrl(reporting);
  size_t originLength = Origin().size();
  // A web URL no longer than the origin names no web below it.
  if (web.empty() || web.size() < originLength) throw CHttpRequestFailure{};
  return web.substr(originLength);
}
