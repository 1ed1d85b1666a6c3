"""Writes examples/sample.ofn: an OWL 2 EL ontology of living things, food and
habitats, a few hundred classes, for the classification demo.

    python3 examples/make_sample.py > examples/sample.ofn
"""
import sys

NS = "http://example.org/kavrendil/nature#"

# parent -> children; every name becomes a class.
TREE = {
    "Organism": ["Animal", "Plant", "Fungus"],
    "Animal": ["Vertebrate", "Invertebrate"],
    "Vertebrate": ["Mammal", "Bird", "Reptile", "Amphibian", "Fish"],
    "Mammal": ["Carnivoran", "Primate", "Rodent", "Ungulate", "Cetacean", "Bat", "Marsupial"],
    "Carnivoran": ["Felid", "Canid", "Ursid", "Mustelid", "Pinniped"],
    "Felid": ["Lion", "Tiger", "Leopard", "Jaguar", "Cheetah", "Lynx", "Puma", "Ocelot", "HouseCat", "SnowLeopard"],
    "Canid": ["Wolf", "RedFox", "ArcticFox", "Coyote", "Jackal", "Dingo", "Dog", "Dhole", "FennecFox"],
    "Ursid": ["BrownBear", "PolarBear", "BlackBear", "Panda", "SunBear", "SlothBear"],
    "Mustelid": ["Otter", "Badger", "Weasel", "Wolverine", "Mink", "Marten", "Ferret"],
    "Pinniped": ["HarbourSeal", "Walrus", "SeaLion", "ElephantSeal"],
    "Primate": ["GreatApe", "Monkey", "Lemur"],
    "GreatApe": ["Chimpanzee", "Gorilla", "Orangutan", "Bonobo"],
    "Monkey": ["Baboon", "Macaque", "Capuchin", "HowlerMonkey", "Mandrill", "Marmoset"],
    "Lemur": ["RingTailedLemur", "Aye-aye", "Indri"],
    "Rodent": ["Mouse", "Rat", "Squirrel", "Beaver", "Porcupine", "Capybara", "Hamster", "Chipmunk", "Marmot"],
    "Ungulate": ["Bovid", "Cervid", "Equid", "Giraffe", "Hippopotamus", "Rhinoceros", "Camel", "Pig"],
    "Bovid": ["Cattle", "Bison", "Goat", "Sheep", "Antelope", "Gazelle", "Wildebeest", "Ibex", "Yak"],
    "Cervid": ["RedDeer", "Moose", "Reindeer", "RoeDeer", "Elk"],
    "Equid": ["Horse", "Zebra", "Donkey"],
    "Cetacean": ["BlueWhale", "Orca", "Dolphin", "Narwhal", "Beluga", "SpermWhale", "HumpbackWhale"],
    "Bat": ["FruitBat", "VampireBat", "Pipistrelle"],
    "Marsupial": ["Kangaroo", "Koala", "Wombat", "Opossum", "TasmanianDevil"],
    "Bird": ["Raptor", "Songbird", "Waterbird", "Parrot", "Penguin", "Ratite", "Owl"],
    "Raptor": ["GoldenEagle", "BaldEagle", "PeregrineFalcon", "Kestrel", "Osprey", "Vulture", "Buzzard"],
    "Songbird": ["Robin", "Sparrow", "Blackbird", "Finch", "Wren", "Nightingale", "Starling", "Swallow"],
    "Waterbird": ["Duck", "Swan", "Goose", "Heron", "Pelican", "Flamingo", "Cormorant", "Puffin"],
    "Parrot": ["Macaw", "Cockatoo", "Budgerigar", "Kea"],
    "Penguin": ["EmperorPenguin", "KingPenguin", "AdeliePenguin"],
    "Ratite": ["Ostrich", "Emu", "Kiwi", "Cassowary"],
    "Owl": ["BarnOwl", "SnowyOwl", "EagleOwl"],
    "Reptile": ["Snake", "Lizard", "Turtle", "Crocodilian"],
    "Snake": ["Python", "Cobra", "Viper", "GrassSnake", "Anaconda"],
    "Lizard": ["Iguana", "Gecko", "Chameleon", "KomodoDragon", "Monitor"],
    "Turtle": ["SeaTurtle", "Tortoise", "Terrapin"],
    "Crocodilian": ["Crocodile", "Alligator", "Gharial"],
    "Amphibian": ["Frog", "Toad", "Salamander", "Newt", "Axolotl"],
    "Fish": ["BonyFish", "Shark", "Ray"],
    "BonyFish": ["Salmon", "Trout", "Cod", "Tuna", "Herring", "Carp", "Pike", "Clownfish", "Eel", "Sardine"],
    "Shark": ["GreatWhiteShark", "HammerheadShark", "WhaleShark", "TigerShark"],
    "Ray": ["MantaRay", "Stingray"],
    "Invertebrate": ["Insect", "Arachnid", "Crustacean", "Mollusc", "Worm", "Cnidarian"],
    "Insect": ["Bee", "Ant", "Butterfly", "Moth", "Beetle", "Dragonfly", "Grasshopper", "Mosquito", "Termite", "Wasp"],
    "Bee": ["HoneyBee", "Bumblebee"],
    "Arachnid": ["Spider", "Scorpion", "Tick", "Mite"],
    "Crustacean": ["Crab", "Lobster", "Shrimp", "Krill", "Barnacle"],
    "Mollusc": ["Snail", "Slug", "Octopus", "Squid", "Mussel", "Oyster", "Clam"],
    "Worm": ["Earthworm", "Leech"],
    "Cnidarian": ["Jellyfish", "Coral", "SeaAnemone"],
    "Plant": ["Tree", "Shrub", "Grass", "Flower", "Fern", "Moss", "Seaweed"],
    "Tree": ["Oak", "Pine", "Birch", "Maple", "Eucalyptus", "Bamboo", "Acacia", "Willow", "Beech", "FruitTree"],
    "FruitTree": ["AppleTree", "PearTree", "CherryTree", "OrangeTree", "BananaPlant", "CoconutPalm"],
    "Shrub": ["Blackberry", "Hazel", "Hawthorn", "Heather", "Blueberry"],
    "Grass": ["Wheat", "Rice", "Maize", "Barley", "Oats", "Clover"],
    "Flower": ["Rose", "Tulip", "Daisy", "Sunflower", "Lavender", "Orchid", "Dandelion", "Poppy"],
    "Fern": ["Bracken", "TreeFern"],
    "Moss": ["SphagnumMoss"],
    "Seaweed": ["Kelp", "Nori"],
    "Fungus": ["Mushroom", "Mould", "Yeast", "Lichen"],
    "Food": ["PlantFood", "AnimalFood", "FungalFood"],
    "PlantFood": ["Fruit", "Vegetable", "Grain", "Nut", "Seed", "Leaf", "Nectar", "Bark"],
    "Fruit": ["Apple", "Pear", "Cherry", "Orange", "Banana", "Coconut", "Berry", "Fig"],
    "Vegetable": ["Carrot", "Potato", "Cabbage", "Onion", "Pumpkin"],
    "Grain": ["WheatGrain", "RiceGrain", "MaizeKernel"],
    "Nut": ["Acorn", "Hazelnut", "PineNut"],
    "AnimalFood": ["Meat", "FishFood", "Egg", "Insects", "Plankton", "Carrion", "Honey"],
    "Meat": ["RedMeat", "Poultry"],
    "FungalFood": ["EdibleMushroom"],
    "Habitat": ["Forest", "Grassland", "Desert", "Wetland", "Ocean", "Freshwater", "Polar", "Mountain", "Urban"],
    "Forest": ["Rainforest", "TemperateForest", "BorealForest"],
    "Grassland": ["Savanna", "Steppe", "Prairie"],
    "Ocean": ["CoralReef", "OpenOcean", "DeepSea", "Coast"],
    "Freshwater": ["River", "Lake", "Pond"],
    "Polar": ["Arctic", "Antarctic", "Tundra"],
}

# (class, property, filler): existential restrictions on told classes.
SOME = [
    ("Lion", "livesIn", "Savanna"), ("Lion", "eats", "RedMeat"), ("Tiger", "eats", "RedMeat"),
    ("Tiger", "livesIn", "Rainforest"), ("Leopard", "eats", "Meat"), ("Jaguar", "livesIn", "Rainforest"),
    ("Jaguar", "eats", "Meat"), ("Cheetah", "eats", "RedMeat"), ("Cheetah", "livesIn", "Savanna"),
    ("Lynx", "livesIn", "BorealForest"), ("Lynx", "eats", "Meat"), ("Puma", "eats", "Meat"),
    ("Wolf", "eats", "RedMeat"), ("Wolf", "livesIn", "BorealForest"), ("RedFox", "eats", "Poultry"),
    ("ArcticFox", "livesIn", "Arctic"), ("ArcticFox", "eats", "Meat"), ("PolarBear", "livesIn", "Arctic"),
    ("PolarBear", "eats", "FishFood"), ("BrownBear", "eats", "Berry"), ("BrownBear", "eats", "FishFood"),
    ("Panda", "eats", "Leaf"), ("Panda", "livesIn", "TemperateForest"), ("Otter", "eats", "FishFood"),
    ("Otter", "livesIn", "River"), ("HarbourSeal", "eats", "FishFood"), ("HarbourSeal", "livesIn", "Coast"),
    ("Walrus", "livesIn", "Arctic"), ("Gorilla", "eats", "Leaf"), ("Gorilla", "livesIn", "Rainforest"),
    ("Chimpanzee", "eats", "Fruit"), ("Orangutan", "eats", "Fruit"), ("Orangutan", "livesIn", "Rainforest"),
    ("Squirrel", "eats", "Nut"), ("Squirrel", "livesIn", "TemperateForest"), ("Beaver", "eats", "Bark"),
    ("Beaver", "livesIn", "River"), ("Capybara", "livesIn", "Wetland"), ("Capybara", "eats", "Leaf"),
    ("Giraffe", "eats", "Leaf"), ("Giraffe", "livesIn", "Savanna"), ("Zebra", "livesIn", "Savanna"),
    ("Zebra", "eats", "Leaf"), ("Wildebeest", "livesIn", "Savanna"), ("Gazelle", "livesIn", "Savanna"),
    ("Bison", "livesIn", "Prairie"), ("Yak", "livesIn", "Mountain"), ("Ibex", "livesIn", "Mountain"),
    ("Reindeer", "livesIn", "Tundra"), ("Moose", "livesIn", "BorealForest"), ("Camel", "livesIn", "Desert"),
    ("BlueWhale", "eats", "Plankton"), ("BlueWhale", "livesIn", "OpenOcean"), ("Orca", "eats", "FishFood"),
    ("Orca", "livesIn", "OpenOcean"), ("Dolphin", "eats", "FishFood"), ("Narwhal", "livesIn", "Arctic"),
    ("SpermWhale", "livesIn", "DeepSea"), ("FruitBat", "eats", "Fruit"), ("Pipistrelle", "eats", "Insects"),
    ("Koala", "eats", "Leaf"), ("Koala", "livesIn", "Forest"), ("TasmanianDevil", "eats", "Carrion"),
    ("GoldenEagle", "eats", "Meat"), ("GoldenEagle", "livesIn", "Mountain"), ("BaldEagle", "eats", "FishFood"),
    ("PeregrineFalcon", "eats", "Poultry"), ("PeregrineFalcon", "livesIn", "Urban"), ("Osprey", "eats", "FishFood"),
    ("Vulture", "eats", "Carrion"), ("Robin", "eats", "Insects"), ("Sparrow", "livesIn", "Urban"),
    ("Sparrow", "eats", "Seed"), ("Finch", "eats", "Seed"), ("Swallow", "eats", "Insects"),
    ("Heron", "eats", "FishFood"), ("Heron", "livesIn", "Wetland"), ("Pelican", "eats", "FishFood"),
    ("Flamingo", "livesIn", "Wetland"), ("Puffin", "eats", "FishFood"), ("Puffin", "livesIn", "Coast"),
    ("Macaw", "eats", "Nut"), ("Macaw", "livesIn", "Rainforest"), ("EmperorPenguin", "livesIn", "Antarctic"),
    ("EmperorPenguin", "eats", "FishFood"), ("AdeliePenguin", "livesIn", "Antarctic"), ("AdeliePenguin", "eats", "Plankton"),
    ("Kiwi", "eats", "Insects"), ("BarnOwl", "eats", "Meat"), ("SnowyOwl", "livesIn", "Tundra"),
    ("Python", "eats", "Meat"), ("Cobra", "eats", "Meat"), ("Anaconda", "livesIn", "Wetland"),
    ("Iguana", "eats", "Leaf"), ("Chameleon", "eats", "Insects"), ("KomodoDragon", "eats", "Carrion"),
    ("SeaTurtle", "livesIn", "CoralReef"), ("Tortoise", "eats", "Leaf"), ("Crocodile", "eats", "Meat"),
    ("Crocodile", "livesIn", "River"), ("Alligator", "livesIn", "Wetland"), ("Frog", "eats", "Insects"),
    ("Frog", "livesIn", "Pond"), ("Axolotl", "livesIn", "Lake"), ("Salmon", "livesIn", "River"),
    ("Tuna", "livesIn", "OpenOcean"), ("Clownfish", "livesIn", "CoralReef"), ("Pike", "livesIn", "Lake"),
    ("GreatWhiteShark", "eats", "FishFood"), ("WhaleShark", "eats", "Plankton"), ("MantaRay", "eats", "Plankton"),
    ("HoneyBee", "eats", "Nectar"), ("HoneyBee", "makes", "Honey"), ("Bumblebee", "eats", "Nectar"),
    ("Butterfly", "eats", "Nectar"), ("Termite", "eats", "Bark"), ("Spider", "eats", "Insects"),
    ("Krill", "livesIn", "OpenOcean"), ("Octopus", "livesIn", "Coast"), ("Squid", "livesIn", "DeepSea"),
    ("Coral", "livesIn", "CoralReef"), ("Earthworm", "eats", "Leaf"), ("Kelp", "livesIn", "Coast"),
    ("AppleTree", "produces", "Apple"), ("PearTree", "produces", "Pear"), ("CherryTree", "produces", "Cherry"),
    ("OrangeTree", "produces", "Orange"), ("BananaPlant", "produces", "Banana"), ("CoconutPalm", "produces", "Coconut"),
    ("Oak", "produces", "Acorn"), ("Hazel", "produces", "Hazelnut"), ("Pine", "produces", "PineNut"),
    ("Blackberry", "produces", "Berry"), ("Blueberry", "produces", "Berry"), ("Wheat", "produces", "WheatGrain"),
    ("Rice", "produces", "RiceGrain"), ("Maize", "produces", "MaizeKernel"), ("Rose", "produces", "Nectar"),
    ("Lavender", "produces", "Nectar"), ("Sunflower", "produces", "Seed"), ("Clover", "produces", "Nectar"),
    ("Oak", "livesIn", "TemperateForest"), ("Pine", "livesIn", "BorealForest"), ("Eucalyptus", "livesIn", "Forest"),
]

# name -> (conjuncts): EquivalentClasses(name, ObjectIntersectionOf(...)).
# A conjunct is a class name or a (property, filler) pair.
DEFINED = {
    "Carnivore": ["Animal", ("eats", "Meat")],
    "Piscivore": ["Animal", ("eats", "FishFood")],
    "Insectivore": ["Animal", ("eats", "Insects")],
    "Herbivore": ["Animal", ("eats", "PlantFood")],
    "Folivore": ["Animal", ("eats", "Leaf")],
    "Frugivore": ["Animal", ("eats", "Fruit")],
    "Scavenger": ["Animal", ("eats", "Carrion")],
    "NectarFeeder": ["Animal", ("eats", "Nectar")],
    "FilterFeeder": ["Animal", ("eats", "Plankton")],
    "SavannaDweller": ["Organism", ("livesIn", "Savanna")],
    "ForestDweller": ["Organism", ("livesIn", "Forest")],
    "MarineOrganism": ["Organism", ("livesIn", "Ocean")],
    "FreshwaterOrganism": ["Organism", ("livesIn", "Freshwater")],
    "PolarOrganism": ["Organism", ("livesIn", "Polar")],
    "MountainDweller": ["Organism", ("livesIn", "Mountain")],
    "CityDweller": ["Organism", ("livesIn", "Urban")],
    "FoodPlant": ["Plant", ("produces", "PlantFood")],
    "NectarPlant": ["Plant", ("produces", "Nectar")],
    "MarineMammal": ["Mammal", ("livesIn", "Ocean")],
    "BigCat": ["Felid", ("eats", "RedMeat")],
    "ArcticPredator": ["Carnivore", "PolarOrganism"],
}

# Groups of names for the same class.
SYNONYMS = [["Puma", "Cougar", "MountainLion"], ["Orca", "KillerWhale"], ["Moose", "Eurasian_Elk"],
            ["Maize", "Corn"], ["Dog", "DomesticDog"], ["HouseCat", "DomesticCat"]]

DISJOINT = [["Animal", "Plant", "Fungus"], ["Food", "Habitat", "Organism"]]

# Unsatisfiable on purpose: both plant and animal.
CHIMERAS = [("Mandrake", ["Plant", "Animal"]), ("Triffid", ["Flower", "Carnivoran"])]


def c(name):
    return ":" + name


def main(out):
    classes = []
    for parent, children in TREE.items():
        for n in [parent] + children:
            if n not in classes:
                classes.append(n)
    for n in list(DEFINED) + [m for g in SYNONYMS for m in g] + [n for n, _ in CHIMERAS]:
        if n not in classes:
            classes.append(n)
    props = ["eats", "livesIn", "produces", "makes", "interactsWith"]
    w = out.write
    w(f"Prefix(:=<{NS}>)\n")
    w("Prefix(owl:=<http://www.w3.org/2002/07/owl#>)\n")
    w("Prefix(rdfs:=<http://www.w3.org/2000/01/rdf-schema#>)\n\n")
    w("Ontology(<http://example.org/kavrendil/nature>\n\n")
    w("# Written by examples/make_sample.py\n\n")
    for n in classes:
        w(f"Declaration(Class({c(n)}))\n")
    for p in props:
        w(f"Declaration(ObjectProperty({c(p)}))\n")
    w("\n# Food and living things are what a role fills\n")
    w("SubObjectPropertyOf(:eats :interactsWith)\n")
    w("ObjectPropertyDomain(:eats :Animal)\n")
    w("ObjectPropertyRange(:eats :Food)\n")
    w("ObjectPropertyRange(:livesIn :Habitat)\n")
    w("ObjectPropertyRange(:produces :Food)\n")
    w("TransitiveObjectProperty(:interactsWith)\n")
    w("\n# Told hierarchy\n")
    for parent, children in TREE.items():
        for ch in children:
            w(f"SubClassOf({c(ch)} {c(parent)})\n")
    w("\n# What things eat, where they live, what they produce\n")
    for cls, prop, filler in SOME:
        w(f"SubClassOf({c(cls)} ObjectSomeValuesFrom({c(prop)} {c(filler)}))\n")
    w("\n# Defined classes\n")
    for name, parts in DEFINED.items():
        ops = " ".join(c(p) if isinstance(p, str) else f"ObjectSomeValuesFrom({c(p[0])} {c(p[1])})" for p in parts)
        w(f"EquivalentClasses({c(name)} ObjectIntersectionOf({ops}))\n")
    w("\n# Synonyms\n")
    for group in SYNONYMS:
        w(f"EquivalentClasses({' '.join(c(n) for n in group)})\n")
    w("\n# Disjointness and two impossible classes\n")
    for group in DISJOINT:
        w(f"DisjointClasses({' '.join(c(n) for n in group)})\n")
    for name, parents in CHIMERAS:
        for p in parents:
            w(f"SubClassOf({c(name)} {c(p)})\n")
    w(")\n")
    print(f"{len(classes)} classes", file=sys.stderr)


if __name__ == "__main__":
    main(sys.stdout)
