#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <fmt/format.h>

#include "parser/load.hpp"
#include "parser/rdf_preprocess.hpp"
#include "rdfxml/preprocess.hpp"

namespace rx = kavrendil::rdfxml;
namespace fs = std::filesystem;

namespace {

std::string expand_ok(std::string_view text, std::uint64_t limit = 1 << 20) {
  auto r = rx::expand_xml_entities(text, limit);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return r ? *r : std::string();
}

std::string expand_err(std::string_view text, std::uint64_t limit = 1 << 20) {
  auto r = rx::expand_xml_entities(text, limit);
  EXPECT_FALSE(r.has_value());
  return r ? std::string() : r.error().message;
}

TEST(RdfXmlEntities, DoctypeRemovalAndPlainText) {
  EXPECT_EQ(expand_ok("<a>x</a>"), "<a>x</a>");
  EXPECT_EQ(expand_ok("<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<a/>"), "<?xml version=\"1.0\"?>\n\n<a/>");
  // quoted "]" and ">" inside the internal subset do not end it
  EXPECT_EQ(expand_ok("<!DOCTYPE r [\n<!ENTITY a \"]>x\">\n]>\n<a>&a;</a>"), "\n<a>]>x</a>");
  EXPECT_EQ(expand_err("<!DOCTYPE r [ <!ENTITY a 'x'>"), "RDF/XML DOCTYPE declaration does not end");
  EXPECT_EQ(expand_err("<!DOCTYPE r>\n<a>0123456789</a>", 10), "expanded RDF/XML size 18 exceeds limit of 10 bytes");
}

TEST(RdfXmlEntities, DeclarationsAndReferences) {
  struct Case {
    std::string_view doc, want;
  };
  const Case cases[] = {
      // the first declaration of a name binds, as in XML
      {"<!DOCTYPE r [\n<!ENTITY a \"1\">\n<!ENTITY a \"2\">\n]><a>&a;</a>", "<a>1</a>"},
      // declarations sharing a line are all read
      {"<!DOCTYPE r [\n<!ENTITY a \"1\"><!ENTITY b \"2\">\n]><a>&a;&b;</a>", "<a>12</a>"},
      // a declaration spanning lines is read whole
      {"<!DOCTYPE r [\n<!ENTITY a\n \"1\">\n]><a>&a;</a>", "<a>1</a>"},
      {"<!DOCTYPE rdf:RDF [\n  <!ENTITY ex\n    \"http://ex.org/o#\" >\n]><a b=\"&ex;A\"/>", "<a b=\"http://ex.org/o#A\"/>"},
      {"<!DOCTYPE r [<!ENTITY a 'x\ny'\n><!ENTITY b \"2\">]><a>&a;&b;</a>", "<a>x\ny2</a>"},
      // comments, other declarations and processing instructions hide what they hold
      {"<!DOCTYPE r [\n<!-- <!ENTITY a \"no\"> -->\n<!ATTLIST a b CDATA \"<!ENTITY c 'no'>\">\n"
       "<?pi <!ENTITY d \"no\"> ?>\n<!ENTITY e \"yes\">]><a>&a;&c;&d;&e;</a>",
       "<a>&a;&c;&d;yes</a>"},
      // nested entities, undeclared, predefined and character references
      {"<!DOCTYPE r [\n<!ENTITY b \"B\">\n<!ENTITY a \"[&b;]\">\n]><a>&a;&c;&amp;&#65;</a>", "<a>[B]&c;&amp;&#65;</a>"},
      // parameter and external entities declare nothing
      {"<!DOCTYPE r [\n<!ENTITY % p \"x\">\n<!ENTITY e SYSTEM \"file:///etc/hostname\">\n]><a>&e;</a>", "<a>&e;</a>"},
      {"<!DOCTYPE r [<!ENTITY\n%\np\n\"x\"><!ENTITY e\nPUBLIC \"-//x\" \"file:///etc/hostname\"><!ENTITY p \"P\">]>"
       "<a>&e;&p;</a>",
       "<a>&e;P</a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_ok(c.doc), c.want) << c.doc;
}

std::string chain(std::size_t n) {
  std::string doc = "<!DOCTYPE r [\n";
  for (std::size_t i = 0; i < n; ++i) {
    if (i + 1 < n) doc += fmt::format("<!ENTITY e{} \"&e{};\">\n", i, i + 1);
    else doc += fmt::format("<!ENTITY e{} \"end\">\n", i);
  }
  return doc + "]><a>&e0;</a>";
}

TEST(RdfXmlEntities, Limits) {
  EXPECT_EQ(expand_ok(chain(8)), "<a>end</a>");
  EXPECT_TRUE(rx::expand_xml_entities(chain(32), 1 << 20).has_value());
  EXPECT_EQ(expand_err(chain(33)), "entity definition nesting depth 33 exceeds limit of 32");
  // two entities referring to each other: depth 2, stopped by the sweeps
  EXPECT_TRUE(rx::expand_xml_entities("<!DOCTYPE r [\n<!ENTITY a \"&b;\">\n<!ENTITY b \"&a;\">\n]><a>&a;</a>", 1 << 20));
  // References written in the document are bounded by size only; the count
  // limit holds for what replacements bring in.
  auto uses = [](std::size_t n, std::size_t inner) {
    std::string doc = "<!DOCTYPE r [\n<!ENTITY b \"x\">\n<!ENTITY a \"";
    for (std::size_t i = 0; i < inner; ++i) doc += "&b;";
    doc += "\">\n]><a>";
    for (std::size_t i = 0; i < n; ++i) doc += "&a;";
    return doc + "</a>";
  };
  EXPECT_EQ(expand_ok(uses(50000, 0)).size(), 7u);
  EXPECT_TRUE(rx::expand_xml_entities(uses(100, 100), 1 << 20).has_value());
  EXPECT_EQ(expand_err(uses(101, 100)), "entity expansion replacement count exceeds limit of 10000");
  // billion laughs: stopped by the count of nested replacements
  std::string laughs = "<!DOCTYPE r [\n<!ENTITY l0 \"lol\">\n";
  for (int i = 1; i < 8; ++i) {
    laughs += fmt::format("<!ENTITY l{} \"", i);
    for (int j = 0; j < 10; ++j) laughs += fmt::format("&l{};", i - 1);
    laughs += "\">\n";
  }
  laughs += "]><a>&l7;</a>";
  EXPECT_EQ(expand_err(laughs, 1u << 30), "entity expansion replacement count exceeds limit of 10000");
  // the size limit holds while expanding: a 3000-byte value used 100 times
  std::string doc = "<!DOCTYPE r [\n<!ENTITY big \"" + std::string(3000, 'x') + "\">\n]><a>";
  for (int i = 0; i < 100; ++i) doc += "&big;";
  doc += "</a>";
  EXPECT_EQ(expand_err(doc, 100000), "expanded RDF/XML size exceeds limit of 100000 bytes during entity expansion");
  // many entities over shared ones: the depth test stays linear
  std::string wide = "<!DOCTYPE r [\n";
  for (int i = 0; i < 30; ++i) wide += fmt::format("<!ENTITY l{} \"&l{};&l{};\">\n", i, i + 1, i + 1);
  wide += "<!ENTITY l30 \"z\">\n]><a/>";
  EXPECT_TRUE(rx::expand_xml_entities(wide, 1 << 20).has_value());
}

TEST(RdfXmlEntities, DeclarationOutsideTheDoctypeIsRefused) {
  // a DOCTYPE hidden behind a commented one, and one brought in by a replacement
  EXPECT_FALSE(rx::expand_xml_entities("<!-- <!DOCTYPE x> --><!DOCTYPE r><a/><!DOCTYPE s>", 1 << 20));
  EXPECT_FALSE(rx::expand_xml_entities(
      "<!DOCTYPE r [\n<!ENTITY d \"<!DOCTYPE s [<!ENTITY % p SYSTEM 'file:///etc/passwd'>]>\">\n]><a>&d;</a>", 1 << 20));
  // inside a comment or CDATA it is text
  EXPECT_TRUE(rx::expand_xml_entities("<a><![CDATA[<!DOCTYPE x>]]><!-- <!ENTITY y 'z'> --></a>", 1 << 20));
}

// ---- through the loader: nothing outside the document is ever opened --------

class ExternalEntities : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fmt::format("kavrendil-rdfxml-entities-{}", ::getpid());
    fs::create_directories(dir_);
    std::ofstream(dir_ / "secret.dtd") << "<!ENTITY leak \"" << kMarker << "\">\n";
    std::ofstream(dir_ / "secret.txt") << kMarker;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write_doc(std::string_view name, std::string_view doctype) {
    fs::path p = dir_ / name;
    std::ofstream(p) << "<?xml version=\"1.0\"?>\n"
                     << doctype
                     << "\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"\n"
                        "  xmlns:owl=\"http://www.w3.org/2002/07/owl#\" xmlns:ex=\"http://ex.org/\">\n"
                        "  <owl:NamedIndividual rdf:about=\"http://ex.org/a\">\n"
                        "    <ex:p>&leak;</ex:p>\n"
                        "  </owl:NamedIndividual>\n"
                        "</rdf:RDF>\n";
    return p.string();
  }

  static void expect_no_marker(const std::expected<kavrendil::core::CoreOntology, kavrendil::parser::LoadError>& r) {
    if (!r) {
      EXPECT_EQ(r.error().display().find(kMarker), std::string::npos) << r.error().display();
      return;
    }
    for (const auto& ax : r->axiom_store().axioms()) {
      if (const auto* dpa = std::get_if<kavrendil::core::CoreAxiom::DataPropertyAssertion>(&ax.value)) {
        EXPECT_EQ(dpa->value.lexical.find(kMarker), std::string::npos);
      }
    }
  }

  static constexpr std::string_view kMarker = "MARKER-d41d8cd98f00";
  fs::path dir_;
};

TEST_F(ExternalEntities, ParameterAndGeneralExternalEntitiesAreNeverRead) {
  std::string dtd = (dir_ / "secret.dtd").string();
  std::string txt = (dir_ / "secret.txt").string();
  const std::string doctypes[] = {
      fmt::format("<!DOCTYPE rdf:RDF [\n<!ENTITY % d SYSTEM \"file://{}\"> %d;\n]>", dtd),
      fmt::format("<!DOCTYPE rdf:RDF [\n<!ENTITY leak SYSTEM \"file://{}\">\n]>", txt),
      fmt::format("<!DOCTYPE rdf:RDF SYSTEM \"file://{}\">", dtd),
      fmt::format("<!DOCTYPE rdf:RDF PUBLIC \"-//x//y\" \"{}\">", dtd),
  };
  int i = 0;
  for (const auto& d : doctypes) {
    auto path = write_doc(fmt::format("doc{}.rdf", i++), d);
    expect_no_marker(kavrendil::parser::load_ontology(path));
    expect_no_marker(kavrendil::parser::load_ontology_lenient(path));
  }
}

TEST_F(ExternalEntities, NoExistenceOracle) {
  // A file that exists and one that does not give the same outcome: the
  // entity the file would declare is undeclared either way.
  auto outcome = [&](const fs::path& target, std::string_view name) {
    auto r = kavrendil::parser::load_ontology(
        write_doc(name, fmt::format("<!DOCTYPE rdf:RDF [\n<!ENTITY % d SYSTEM \"file://{}\"> %d;\n]>", target.string())));
    EXPECT_FALSE(r);
    return r ? std::string("loaded") : r.error().display();
  };
  std::string exists = outcome(dir_ / "secret.dtd", "exists.rdf");
  std::string missing = outcome(dir_ / "missing.dtd", "missing.rdf");
  for (const auto& text : {exists, missing}) {
    EXPECT_NE(text.find("Entity 'leak' not defined"), std::string::npos) << text;
    EXPECT_EQ(text.find(".dtd"), std::string::npos) << text;
  }
}

TEST_F(ExternalEntities, FifoNeverBlocks) {
  fs::path fifo = dir_ / "pipe.dtd";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto path = write_doc("fifo.rdf", fmt::format("<!DOCTYPE rdf:RDF [\n<!ENTITY % d SYSTEM \"file://{}\"> %d;\n"
                                                "<!ENTITY leak SYSTEM \"file://{}\">\n]>",
                                                fifo.string(), fifo.string()));
  auto done = std::async(std::launch::async, [&] { return kavrendil::parser::load_ontology(path); });
  bool finished = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!finished) {
    // Release a reader stuck on the FIFO so the test can end.
    int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  EXPECT_TRUE(finished) << "loading blocked on a FIFO named by the DOCTYPE";
  done.wait();
}

TEST(RdfXmlDriver, Limits) {
  using kavrendil::parser::preprocess_rdf_xml;
  auto big = preprocess_rdf_xml(std::string(100, ' '), 1000, 99);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().display(), "parse error: RDF/XML preprocessing allocation 100 bytes exceeds limit of 99 bytes");
  // a pass that writes more than it reads stops at the limit while it runs
  std::string many = "<rdf:RDF xmlns:ex=\"http://ex.org/\">";
  for (int i = 0; i < 1000; ++i) many += "<ex:p/>";
  many += "</rdf:RDF>";
  auto grown = preprocess_rdf_xml(many, 1 << 20, 20000);
  ASSERT_FALSE(grown);
  EXPECT_TRUE(grown.error().display().starts_with("parse error: RDF/XML preprocessing allocation ")) << grown.error().display();
  EXPECT_TRUE(preprocess_rdf_xml(many, 1 << 20, 1 << 20).has_value());
  auto expansion = preprocess_rdf_xml("<!DOCTYPE r [\n<!ENTITY a \"xxxxxxxxxx\">\n]><a>&a;&a;&a;</a>", 20, 1000);
  ASSERT_FALSE(expansion);
  EXPECT_EQ(expansion.error().display(),
            "parse error: expanded RDF/XML size exceeds limit of 20 bytes during entity expansion");
}

}  // namespace
