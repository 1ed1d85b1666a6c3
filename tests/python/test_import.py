import _kavrendil


def test_module_imports():
    assert _kavrendil.__name__ == "_kavrendil"
    assert isinstance(_kavrendil.__all__, list)
