// What a program sees of the real type: the type and the operations it
// calls, and none of the arithmetic's steps. Each probe is an unqualified
// call that finds a function of the run time through its argument's type;
// the ones that must be found show that the probes can find anything.
#include "runtime/real48.h"
#include "runtime/write_values.h"

namespace {

using runtime::Real48;
using runtime::TextChannel;

template <class R>
concept findsRealMultiply = requires(R r) {
    realMultiply(r, r);
};
template <class R>
concept findsRealToDigits = requires(R r) {
    realToDigits(r, 0);
};
template <class R>
concept findsTimesTen = requires(R r) {
    timesTen(r);
};
template <class R>
concept findsScaleByPowerOfTen = requires(R r) {
    scaleByPowerOfTen(r, 1);
};
template <class R>
concept findsRealProduct = requires(R r) {
    realProduct(r, r);
};
template <class R>
concept findsRealDivide = requires(R r) {
    realDivide(r, r);
};
template <class R>
concept findsSplitReal = requires(R r) {
    splitReal(r);
};
template <class R>
concept findsWordOf = requires(R r) {
    wordOf(r);
};
template <class R>
concept findsLeadingDigits = requires(R r) {
    leadingDigits(r);
};
template <class C>
concept findsWriteReal = requires(C& c, Real48 r) {
    writeReal(c, r, 17, -1);
};
template <class C>
concept findsWriteField = requires(C& c) {
    writeField(c, "x", 1, 0);
};

static_assert(findsRealMultiply<Real48> && findsRealToDigits<Real48> && findsWriteReal<TextChannel>);
static_assert(!findsTimesTen<Real48> && !findsScaleByPowerOfTen<Real48> && !findsRealProduct<Real48>);
static_assert(!findsRealDivide<Real48> && !findsSplitReal<Real48> && !findsWordOf<Real48>);
static_assert(!findsLeadingDigits<Real48> && !findsWriteField<TextChannel>);

}  // namespace
