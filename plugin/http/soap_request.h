// SOAP 1.1 calls to a SharePoint server's web services, and the one call the
// engine defines: WebUrlFromPageUrl, which finds the SharePoint web (site)
// that holds a page. HttpUrl caches its answer for the request kinds whose
// object path starts at that web.
#pragma once

#include <memory>
#include <string>

#include "http/http_command.h"
#include "http/http_package.h"
#include "http/http_url.h"

// The namespace of the SharePoint SOAP services.
extern const char16_t kSharePointSoapNamespace[];

struct SoapCall {
  int32_t service = 0;  // which .asmx the call goes to
  std::u16string namespaceUri;
  std::u16string method;
  PhXmlDocument document = nullptr;  // owned
  PhXmlNode methodElement = nullptr; // owned by the document
};

class CSOAPpkgBuilder : public CHttpPkgBuilder {
 public:
  ~CSOAPpkgBuilder() override;
  std::u16string BodyHeaders() override;
  bool IsStreamed() override { return false; }
  PhByteString Body() override;
  uint64_t BodyLength() override { return content.Length(); }

  std::unique_ptr<SoapCall> soapCall;
};

// Starts a call: the envelope with its body and the method element.
void BeginSoapCall(CSOAPpkgBuilder& body, const std::u16string& method, int32_t service);
// Adds <name>value</name> under the method element; false without a call.
bool AddSoapParameter(CSOAPpkgBuilder& body, const char* name, const std::u16string& value);

class CSOAPpkgHeadHelper : public CHttpHeadHelper {
 public:
  explicit CSOAPpkgHeadHelper(CSOAPpkgBuilder* body) : body(body) {}
  std::u16string ObjectName() override;
  void Headers(std::u16string& out) override;

  CSOAPpkgBuilder* body;  // not owned
};

class CWebURLFromPageURLCmd : public CHttpSOAPCommand {
 public:
  explicit CWebURLFromPageURLCmd(HttpUrl* page);
  ~CWebURLFromPageURLCmd() override;
  void Execute() override;
  bool BuildSoapRequest(CSOAPpkgBuilder& body) override;
  void ReportFailure() override;

  PhWideString result;  // the web URL, owned
};
