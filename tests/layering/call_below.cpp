// A library below that reaches up: it declares a function of the library
// above by hand, as no include of its own could give it.
namespace layering_fixture {

int Above();

int Below() { return 1; }

int CallUp() { return Above(); }

}  // namespace layering_fixture
