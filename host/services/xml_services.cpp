// Category 126: XML documents on libxml2. Parsing never reaches the network
// and never expands entities or loads a DTD, so an answer cannot make the
// host fetch or grow anything.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <set>
#include <string>

#include "core/host.h"
#include "unicode/utf.h"

namespace {

// Holds each document handed out by Svc_126_0 and Svc_126_3 until Svc_126_5 frees it. The handle
// is the document's address, and this set decides whether it still counts.
std::set<xmlDocPtr>& LiveDocuments() {
  static std::set<xmlDocPtr> documents;
  return documents;
}

// The handle is only compared with the entries of the set and not followed, so one for a freed
// document can be looked up.
xmlDocPtr Document(PhXmlDocument handle) {
  auto doc = reinterpret_cast<xmlDocPtr>(handle);
  return LiveDocuments().count(doc) ? doc : nullptr;
}

// An element of a live document, or that document's root for a null node.
xmlNodePtr Element(xmlDocPtr doc, PhXmlNode node) {
  if (!doc) return nullptr;
  if (!node) return xmlDocGetRootElement(doc);
  auto element = reinterpret_cast<xmlNodePtr>(node);
  return element->doc == doc && element->type == XML_ELEMENT_NODE ? element : nullptr;
}

// For services that get a node without its document. Null gives null here, since there is no
// document whose root could stand in as in Element.
xmlNodePtr ElementOfLiveDocument(PhXmlNode node) {
  auto element = reinterpret_cast<xmlNodePtr>(node);
  if (!element || !LiveDocuments().count(element->doc) || element->type != XML_ELEMENT_NODE) return nullptr;
  return element;
}

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// A null document is not entered and comes back as a null handle, so a failed parse needs no check
// of its own.
PhXmlDocument Track(xmlDocPtr doc) {
  if (doc) LiveDocuments().insert(doc);
  return reinterpret_cast<PhXmlDocument>(doc);
}

PhXmlDocument Svc_126_0(const char* data, size_t length, int flags, int reserved) {
  LogServiceCall(126, 0, static_cast<const void*>(data), length, flags, reserved);
  // xmlReadMemory takes its size as an int, so a greater length is refused before the cast could
  // change it.
  if (!data || length > static_cast<size_t>(INT32_MAX)) return nullptr;
  // The last two flags keep libxml2 from printing its messages. Adding XML_PARSE_NOENT would
  // switch entity substitution on, and XML_PARSE_DTDLOAD would load external DTDs.
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  return Track(xmlReadMemory(data, static_cast<int>(length), nullptr, nullptr, kOptions));
}

// The new element belongs to the document but has no parent yet; Svc_126_33 puts it into the tree.
PhXmlNode Svc_126_2(PhXmlDocument handle, const char* name) {
  LogServiceCall(126, 2, handle, name);
  xmlDocPtr doc = Document(handle);
  if (!doc || !name || !*name) return nullptr;
  return reinterpret_cast<PhXmlNode>(xmlNewDocNode(doc, nullptr, X(name), nullptr));
}

PhXmlDocument Svc_126_3(const char* rootName) {
  LogServiceCall(126, 3, rootName);
  if (!rootName || !*rootName) return nullptr;
  xmlDocPtr doc = xmlNewDoc(X("1.0"));
  xmlDocSetRootElement(doc, xmlNewDocNode(doc, nullptr, X(rootName), nullptr));
  return Track(doc);
}

void Svc_126_5(PhXmlDocument handle) {
  LogServiceCall(126, 5, handle);
  if (xmlDocPtr doc = Document(handle)) {
    // The entry goes together with the document, so releasing the handle again straight away finds
    // nothing and does not free twice. Handles to nodes in the tree end here too.
    LiveDocuments().erase(doc);
    xmlFreeDoc(doc);
  }
}

// The text of all descendants is joined: for <a>x<b>y</b></a> the element a gives "xy".
int Svc_126_21(PhXmlNode node, PhWideString text) {
  LogServiceCall(126, 21, node, text);
  xmlNodePtr element = ElementOfLiveDocument(node);
  auto* out = CurrentHost().Objects().wideStrings.Find(text);
  if (!element || !out) return 0;
  xmlChar* content = xmlNodeGetContent(element);
  out->text = unicode::Utf8ToUtf16(content ? reinterpret_cast<const char*>(content) : "");
  // xmlNodeGetContent returns a copy that the caller owns, so it is freed once converted.
  xmlFree(content);
  return 1;
}

// Looks at direct children only and returns the first match in document order. A null parent means
// the root's children, not the root itself. With a null or empty ns any namespace matches;
// otherwise the child's namespace URI must be equal to it.
PhXmlNode Svc_126_23(PhXmlDocument handle, PhXmlNode parent, const char* ns, const char* localName) {
  LogServiceCall(126, 23, handle, parent, ns, localName);
  xmlNodePtr from = Element(Document(handle), parent);
  if (!from || !localName) return nullptr;
  for (xmlNodePtr child = from->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || xmlStrcmp(child->name, X(localName)) != 0) continue;
    if (ns && *ns && (!child->ns || xmlStrcmp(child->ns->href, X(ns)) != 0)) continue;
    return reinterpret_cast<PhXmlNode>(child);
  }
  return nullptr;
}

// A null node sets the attribute on the root. An attribute that already has this name gets the new
// value instead of a second entry.
int Svc_126_29(PhXmlDocument handle, PhXmlNode node, const char* name, const char* value) {
  LogServiceCall(126, 29, handle, node, name, value);
  xmlNodePtr element = Element(Document(handle), node);
  if (!element || !name || !value) return 0;
  return xmlSetProp(element, X(name), X(value)) != nullptr;
}

int Svc_126_33(PhXmlDocument handle, PhXmlNode parent, PhXmlNode child) {
  LogServiceCall(126, 33, handle, parent, child);
  xmlDocPtr doc = Document(handle);
  xmlNodePtr to = Element(doc, parent);
  xmlNodePtr node = Element(doc, child);
  // Only an element without a parent may be attached. The root has the document as its parent, so
  // a null child, which Element turns into the root, is refused here as well.
  if (!to || !node || node == to || node->parent) return 0;
  return xmlAddChild(to, node) != nullptr;
}

// Replaces the whole content: child elements are freed with the old text, so handles to them must
// not be used afterwards.
int Svc_126_36(PhXmlNode node, const PhWChar* text) {
  LogServiceCall(126, 36, node, text);
  xmlNodePtr element = ElementOfLiveDocument(node);
  if (!element) return 0;
  // A text node: its characters are escaped when the document is written.
  xmlNodeSetContent(element, nullptr);
  std::string utf8 = unicode::Utf16ToUtf8(text ? text : u"");
  // xmlNewDocText takes the characters literally and copies them. Given to xmlNodeSetContent
  // instead, an "&" in the text would be read as the start of an entity reference.
  xmlAddChild(element, xmlNewDocText(element->doc, X(utf8.c_str())));
  return 1;
}

int Svc_126_39(PhXmlDocument handle, PhByteString out) {
  LogServiceCall(126, 39, handle, out);
  xmlDocPtr doc = Document(handle);
  auto* bytes = CurrentHost().Objects().byteStrings.Find(out);
  // Without a root there is nothing to write, and the output string keeps its old bytes.
  if (!doc || !bytes || !xmlDocGetRootElement(doc)) return 0;
  xmlBufferPtr buffer = xmlBufferCreate();
  // Dumping the root element rather than the document leaves out the XML declaration. The two
  // zeros mean no starting indent and no added line breaks.
  xmlNodeDump(buffer, doc, xmlDocGetRootElement(doc), 0, 0);
  // The bytes are copied out before the buffer that owns them is freed.
  bytes->bytes.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
  xmlBufferFree(buffer);
  return 1;
}

}  // namespace

// Each number pair must match the one logged by the function registered under it.
void RegisterXmlServices(ServiceTable& t) {
  t.Add<PhSvc_126_0>(126, 0, &Svc_126_0);
  t.Add<PhSvc_126_2>(126, 2, &Svc_126_2);
  t.Add<PhSvc_126_3>(126, 3, &Svc_126_3);
  t.Add<PhSvc_126_5>(126, 5, &Svc_126_5);
  t.Add<PhSvc_126_21>(126, 21, &Svc_126_21);
  t.Add<PhSvc_126_23>(126, 23, &Svc_126_23);
  t.Add<PhSvc_126_29>(126, 29, &Svc_126_29);
  t.Add<PhSvc_126_33>(126, 33, &Svc_126_33);
  t.Add<PhSvc_126_36>(126, 36, &Svc_126_36);
  t.Add<PhSvc_126_39>(126, 39, &Svc_126_39);
}
