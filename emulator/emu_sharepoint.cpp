// SharePoint's Webs web service: the SOAP 1.1 call WebUrlFromPageUrl, at
// <any folder>/_vti_bin/Webs.asmx. A page URL on this server that lies in a
// registered web (POST /_emulator/sharepoint/webs) is answered with that web's
// absolute URL, the deepest web winning; any other page gets a SOAP fault.
// Every other _vti_bin address answers 404. Request XML is parsed without
// network access and without entity expansion.
#include "emu_http.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <strings.h>

#include <algorithm>

namespace emu {
namespace {

// Answers a page-to-web lookup over SOAP. HandleWebs checks the action header, takes the page URL
// from the body through ReadPageUrl, reduces it to a server-relative path with LocalPath and
// compares that with the paths in ctx.Webs(). Answers and faults are joined as strings between one
// shared envelope head and tail, so text from outside must go through HtmlEscape on its way in.
// The route handler captures the context by reference, so the context must outlive request
// handling.
constexpr const char* kSoapNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kSharePointNs = "http://schemas.microsoft.com/sharepoint/soap/";

const char* kEnvelopeHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>";
const char* kEnvelopeTail = "</soap:Body></soap:Envelope>";

// Escapes both strings itself, so callers pass raw text. The status is 500 because SOAP 1.1 over
// HTTP sends faults that way; an empty detail still leaves an empty detail element.
void SendFault(httplib::Response& res, const std::string& faultString, const std::string& detail) {
  std::string body = std::string(kEnvelopeHead) +
                     "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>" +
                     HtmlEscape(faultString) + "</faultstring><detail>";
  if (!detail.empty())
    body += std::string("<errorstring xmlns=\"") + kSharePointNs + "\">" + HtmlEscape(detail) +
            "</errorstring>";
  body += std::string("</detail></soap:Fault>") + kEnvelopeTail;
  SendText(res, 500, body, "text/xml; charset=utf-8");
}

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// Compares the namespace URI, not the prefix, so a client may choose its own prefixes. A null ns
// accepts any namespace.
bool Named(const xmlNode* n, const char* localName, const char* ns) {
  if (!n || n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST localName) != 0) return false;
  return !ns || (n->ns && n->ns->href && xmlStrcmp(n->ns->href, BAD_CAST ns) == 0);
}

// A null parent yields null, which lets ReadPageUrl nest lookups and test only the last result.
const xmlNode* Child(const xmlNode* parent, const char* localName, const char* ns) {
  for (const xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (Named(c, localName, ns)) return c;
  return nullptr;
}

// The pageUrl parameter of a WebUrlFromPageUrl envelope; false when the
// envelope is not one.
bool ReadPageUrl(const std::string& xml, std::string& pageUrl) {
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()),
                                                     nullptr, nullptr,
                                                     XML_PARSE_NONET | XML_PARSE_NOERROR |
                                                         XML_PARSE_NOWARNING));
  // SOAP 1.1 messages carry no document type declaration; refusing one also
  // keeps entity definitions (and their expansion) out.
  if (!doc || doc->intSubset || doc->extSubset) return false;
  const xmlNode* env = xmlDocGetRootElement(doc.get());
  if (!Named(env, "Envelope", kSoapNs)) return false;
  const xmlNode* call = Child(Child(env, "Body", kSoapNs), "WebUrlFromPageUrl", kSharePointNs);
  const xmlNode* param = Child(call, "pageUrl", kSharePointNs);
  if (!param) return false;
  // libxml2 returns an allocated copy here, so it is copied into pageUrl before being released.
  xmlChar* text = xmlNodeGetContent(param);
  pageUrl = text ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return true;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), ::tolower);
  return s;
}

// The server-relative path of a page on this server, or false for a page elsewhere.
bool LocalPath(const CEmuContext& ctx, const std::string& pageUrl, std::string& path) {
  // Matching uses lowered copies, but the path is cut from the original pageUrl to keep its case;
  // this relies on Lower preserving length.
  std::string lower = Lower(pageUrl);
  std::string base = Lower(ctx.baseUrl);
  std::string alias = base;
  size_t host = alias.find("127.0.0.1");
  if (host != std::string::npos) alias.replace(host, 9, "localhost");
  for (const std::string& origin : {base, alias}) {
    if (lower.rfind(origin, 0) == 0 &&
        (lower.size() == origin.size() || lower[origin.size()] == '/' || lower[origin.size()] == '?')) {
      path = pageUrl.substr(origin.size());
      size_t q = path.find_first_of("?#");
      if (q != std::string::npos) path.resize(q);
      if (path.empty()) path = "/";
      return true;
    }
  }
  return false;
}

void HandleWebs(CEmuContext& ctx, const httplib::Request& req, httplib::Response& res) {
  std::string action = req.get_header_value("SOAPAction");
  // SOAP 1.1 clients usually quote the action. The size check keeps a lone quote from counting as
  // both ends.
  if (action.size() >= 2 && action.front() == '"' && action.back() == '"')
    action = action.substr(1, action.size() - 2);
  if (action != std::string(kSharePointNs) + "WebUrlFromPageUrl")
    return SendFault(res, "Server did not recognize the value of HTTP Header SOAPAction: " + action + ".",
                     "");
  std::string pageUrl;
  if (!ReadPageUrl(req.body, pageUrl)) return SendFault(res, "Server was unable to read request.", "");
  std::string path;
  std::string best;
  bool found = false;
  if (LocalPath(ctx, pageUrl, path)) {
    std::string lowerPath = Lower(path);
    for (const auto& web : ctx.Webs()) {
      std::string w = Lower(web);
      // The added slash keeps /sites/a from claiming /sites/ab/p.aspx.
      bool inside = w == "/" || lowerPath == w || lowerPath.rfind(w + "/", 0) == 0;
      // Matching webs are all prefixes of one path, so the longest is the deepest: for
      // /sites/a/b/p.aspx, /sites/a/b beats /sites/a and the root.
      if (inside && (!found || web.size() > best.size())) {
        best = web;
        found = true;
      }
    }
  }
  if (!found)
    return SendFault(res, "Exception of type 'Microsoft.SharePoint.SoapServer.SoapServerException' was thrown.",
                     "The page URL " + pageUrl + " is not in a web of this server.");
  // The root web adds nothing, which avoids a trailing slash. The result uses baseUrl's host even
  // if the page was given as localhost.
  std::string webUrl = ctx.baseUrl + (best == "/" ? "" : best);
  std::string body = std::string(kEnvelopeHead) + "<WebUrlFromPageUrlResponse xmlns=\"" + kSharePointNs +
                     "\"><WebUrlFromPageUrlResult>" + HtmlEscape(webUrl) +
                     "</WebUrlFromPageUrlResult></WebUrlFromPageUrlResponse>" + kEnvelopeTail;
  SendText(res, 200, body, "text/xml; charset=utf-8");
}

}  // namespace

void RegisterSharePointRoutes(httplib::Server& svr, CEmuContext& ctx) {
  // libxml2's global state is set up here once, before handlers parse on several threads.
  xmlInitParser();
  // The second group allows no slash, so only a single segment after _vti_bin matches.
  svr.Post(R"((.*)/_vti_bin/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (strcasecmp(std::string(req.matches[2]).c_str(), "webs.asmx") == 0) return HandleWebs(ctx, req, res);
    res.status = 404;
  });
}

}  // namespace emu
