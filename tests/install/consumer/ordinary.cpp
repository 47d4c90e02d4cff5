// Ordinary C++ on the run time's real arithmetic: a standard string, a
// thrown and caught exception and a dynamic cast, none of which a target
// compiled without exceptions or type information could build.
#include <runtime/real48.h>

#include <iostream>
#include <stdexcept>
#include <string>

namespace {
struct Shape {
    virtual ~Shape() = default;
};
struct Square : Shape {};
}  // namespace

int main() {
    const runtime::DecimalDigits product =
        runtime::realToDigits(runtime::realMultiply(runtime::realFromInteger(6), runtime::realFromInteger(7)), -2);
    std::string text(product.digits, product.count);
    try {
        throw std::runtime_error(text + "E" + std::to_string(product.exponent));
    } catch (const std::exception& caught) {
        text = caught.what();
    }
    Square square;
    Shape& shape = square;
    std::cout << text << (dynamic_cast<Square*>(&shape) != nullptr ? " square" : " other") << '\n';
    return 0;
}
