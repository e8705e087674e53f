// Editing documents in the reference host as a user's edit does (a real
// change, written by the host's own qpdf save), and reading the change back
// from saved bytes.
#pragma once

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>
#include <random>

#include <string>

#include "core/host.h"

namespace drivetest {

// A real change, as an edit in the host makes one: the document gets a subject.
inline void Edit(Host& host, PhDocument document, const std::string& subject) {
  HostDocument* d = host.Documents().Find(document);
  ASSERT_NE(d, nullptr);
  QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
  info.replaceKey("/Subject", QPDFObjectHandle::newUnicodeString(subject));
  d->pdf->getTrailer().replaceKey("/Info", d->pdf->makeIndirectObject(info));
  d->modified = true;
}

// The subject of the PDF in `bytes`; "" without one, "(not a PDF)" when it does not parse.
inline std::string SubjectOf(const std::string& bytes) {
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("bytes", bytes.data(), bytes.size());
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    if (!info.isDictionary() || !info.hasKey("/Subject")) return "";
    return info.getKey("/Subject").getUTF8Value();
  } catch (const std::exception&) {
    return "(not a PDF)";
  }
}

// `seed` (a PDF) with `bytes` bytes of data that does not compress in a
// stream beside its pages: a large document as a user has one.
inline std::string LargePdf(const std::string& seed, size_t bytes) {
  QPDF pdf;
  pdf.processMemoryFile("seed", seed.data(), seed.size());
  std::string data(bytes, '\0');
  std::mt19937 random(14);
  for (char& c : data) c = static_cast<char>(random());
  pdf.getRoot().replaceKey("/Attachment", pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, data)));
  QPDFWriter writer(pdf);
  writer.setOutputMemory();
  writer.write();
  std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

}  // namespace drivetest
