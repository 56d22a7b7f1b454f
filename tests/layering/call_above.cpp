// The library above, whose call down into the library below is allowed.
namespace layering_fixture {

int Below();

int Above() { return Below() + 1; }

}  // namespace layering_fixture
